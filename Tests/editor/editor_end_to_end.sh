#!/usr/bin/env bash
# End-to-end run of the real program with the person editor: it opens a copy of the sample
# tree, opens the editor on the focus person (Ctrl+Shift+E), changes the first name, applies,
# saves to the file and quits; the file on disk then holds the new name and a backup lies
# beside it. A picture of the editor is kept as a test artefact.
#
# usage: editor_end_to_end.sh QUILLOMET SAMPLE_TREE ARTIFACTS
set -euo pipefail
app=$1
sample=$2
artifacts=$(realpath -m "$3")

# Under a private display server unless one was given.
source "$(dirname "$(realpath "$0")")/../app/e2e_display.sh" "$@"
# Private settings and socket; the tree is a copy in the private folder.
source "$(dirname "$(realpath "$0")")/../app/e2e_session.sh"
mkdir -p "$artifacts" "$work/tree"
tree="$work/tree/family.gramps"
cp "$sample" "$tree"
home=$(grep -o '<people home="[^"]*"' "$tree" | sed 's/.*home="//; s/"$//')
[ -n "$home" ] || { echo "FAILED: the sample tree names no home person" >&2; exit 1; }
screenshot="$artifacts/person-editor.png"
rm -f "$screenshot"

cat > "$work/script" <<SCRIPT
wait-windows 1
wait-loaded 1
activate 1
key 1 Ctrl+Shift+E
type editor firstName Zebulon
click editor apply
screenshot editor $screenshot
click editor saveToFile
wait-alert change saved to family.gramps
print saved
click editor close
activate 1
key 1 Ctrl+Q
SCRIPT

run_script "$app" "$tree"

out="$work/out"
grep -q "quillomet-test: alert .*1 change saved to family.gramps" "$out" || fail "no save was reported"
[ -s "$screenshot" ] || fail "no picture of the editor was written"
# The person's record in the file on disk carries the new first name.
awk -v h="$home" '$0 ~ "<person handle=\"" h "\"" {inside=1} inside && /<first>Zebulon<\/first>/ {found=1} inside && /<\/person>/ {inside=0} END {exit !found}' "$tree" \
  || fail "the file does not hold the new first name"
ls "$work/tree"/family.gramps.backup-* >/dev/null 2>&1 || fail "no backup beside the file"
xmllint --noout "$tree" || fail "the saved file is not well-formed XML"
cat "$out"
echo "editor end-to-end run passed; screenshot: $screenshot"
