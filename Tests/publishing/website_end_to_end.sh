#!/usr/bin/env bash
# End-to-end run of the real program with the website export window: it opens the sample tree,
# types into the search field and, with the focus still there, opens the export window with
# Ctrl+E; chooses "Include everyone", exports into a private folder and quits once the window
# has closed itself. The page on disk then opens in Debian's
# headless Chromium with the focus person's card at its root. Pictures of the export window
# and of the page are kept as test artefacts.
#
# usage: website_end_to_end.sh QUILLOMET SAMPLE_TREE ARTIFACTS
set -euo pipefail
app=$1
sample=$2
artifacts=$(realpath -m "$3")
browser_dir="$(cd "$(dirname "$(realpath "$0")")/browser" && pwd)"

# Under a private display server unless one was given.
source "$(dirname "$(realpath "$0")")/../app/e2e_display.sh" "$@"
# Private settings and socket.
source "$(dirname "$(realpath "$0")")/../app/e2e_session.sh"
mkdir -p "$artifacts" "$work/site"
home=$(grep -o '<people home="[^"]*"' "$sample" | sed 's/.*home="//; s/"$//')
[ -n "$home" ] || { echo "FAILED: the sample tree names no home person" >&2; exit 1; }
# The home person's card reads "<surname> <first name>".
record=$(awk -v h="$home" '$0 ~ "<person handle=\"" h "\"" {inside=1} inside {print} inside && /<\/person>/ {exit}' "$sample")
first=$(sed -n 's:.*<first>\(.*\)</first>.*:\1:p' <<<"$record" | head -1)
surname=$(sed -n 's:.*<surname>\(.*\)</surname>.*:\1:p' <<<"$record" | head -1)
page="$work/site/FamilyTree.html"
window_picture="$artifacts/website-export-window.png"
page_picture="$artifacts/website-exported-page.png"
rm -f "$window_picture" "$page_picture"

cat > "$work/script" <<SCRIPT
wait-windows 1
wait-loaded 1
activate 1
type 1 searchField Hartwell
key 1 Ctrl+E
click export htmlExport.privacy.0
screenshot export $window_picture
save-as $page
click export htmlExport.export
wait-closed export
print exported
activate 1
key 1 Ctrl+Q
SCRIPT

run_script "$app" "$sample"
grep -q "quillomet-test: key Ctrl+E to searchField" "$work/out" || fail "Ctrl+E did not go to the search field"
[ -s "$window_picture" ] || fail "no picture of the export window was written"
[ -s "$page" ] || fail "no page was written"
tail -c 20 "$page" | grep -q "</html>" || fail "the page is not whole"
[ "$(ls -A "$work/site")" = FamilyTree.html ] || fail "something beside the page was left in the folder"

"$browser_dir/install-packages.sh"
(cd "$browser_dir" && node exported-page.mjs "$page" "$home" "$surname $first" "$page_picture") \
  || fail "the page does not show $first $surname's tree"
cat "$work/out"
echo "website end-to-end run passed; pictures: $window_picture $page_picture"
