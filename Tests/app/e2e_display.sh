# Sourced by the end-to-end scripts with their own arguments ("$@"): runs the script again
# under a private display server unless one was given, chooses Qt's platform to match, and
# keeps the leak checker quiet about memory that system libraries keep.
if [ -z "${QUILLOMET_E2E_DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null 2>&1; then
    export QUILLOMET_E2E_DISPLAY=xvfb
    exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
  fi
  export QUILLOMET_E2E_DISPLAY=offscreen
fi
if [ "$QUILLOMET_E2E_DISPLAY" = xvfb ]; then
  export QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=offscreen
fi
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan-system-libraries.supp"
