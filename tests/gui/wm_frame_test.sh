#!/bin/sh
# The palette's frame under a real X server and window manager (Xvfb and
# openbox): opened, moved, closed with the program and opened again, it
# comes back exactly where it was, and the preferences file keeps the same
# rectangle, the frame's, from run to run.
#   wm_frame_test.sh PDFHOST DOCUMENT.pdf
# PDFHOST_TEST_DISPLAY names an X server to run on (":5"); it gets openbox
# unless it has a window manager already. Unset, the test starts Xvfb on a
# display Xvfb finds free. The first line says which display it uses.
set -u
exe=$1 pdf=$2
for tool in Xvfb openbox xdotool xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
xvfb="" wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ -n "${PDFHOST_TEST_DISPLAY:-}" ]; then
  export DISPLAY=$PDFHOST_TEST_DISPLAY
  echo "X display $DISPLAY, from PDFHOST_TEST_DISPLAY"
  xwininfo -root >/dev/null 2>&1 || fail "no X server answers at $DISPLAY"
else
  # Xvfb writes the number of the display it found free once it is ready.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  i=0
  until [ -s "$work/display" ]; do
    i=$((i + 1)); [ $i -gt 100 ] && fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 "$work/display")"
  echo "X display $DISPLAY, its own Xvfb (PDFHOST_TEST_DISPLAY names another)"
fi
export QT_QPA_PLATFORM=xcb
i=0
until xwininfo -root >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 100 ] && fail "X server at $DISPLAY did not answer"; sleep 0.1
done
openbox >"$work/openbox.log" 2>&1 &
wm=$!
sleep 1
# On a display that has a window manager already, openbox leaves at once.
if ! kill -0 "$wm" 2>/dev/null; then
  wm=""
  grep -qi "already running" "$work/openbox.log" ||
    fail "openbox did not start: $(cat "$work/openbox.log")"
fi

# Waits up to 20 s for a window whose name matches $1; prints its id.
window() {
  i=0
  while :; do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    i=$((i + 1)); [ $i -gt 200 ] && return 1; sleep 0.1
  done
}

# One run: open the palette, optionally move it to $1, say where its client
# area is, quit; the preferences file's rectangle goes to $work/bounds.
run() {
  XDG_CONFIG_HOME="$work/config" "$exe" --menu Extensions/TLVA:SpotColor "$pdf" \
    >"$work/run.log" 2>&1 &
  pid=$!
  palette=$(window 'Telva Spot Colors') || fail "no palette window"
  main=$(window '\.pdf.* pdfhost$') || fail "no main window"
  sleep 1
  if [ -n "${1:-}" ]; then xdotool windowmove "$palette" $1; sleep 1; fi
  xwininfo -id "$palette" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    END {print x "," y}' >"$work/where"
  xdotool windowactivate --sync "$main" >/dev/null 2>&1
  xdotool key --clearmodifiers ctrl+q
  i=0
  while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 200 ] && { kill "$pid"; fail "pdfhost did not quit"; }; sleep 0.1
  done
  grep 'Window Bounds' "$work/config/Telva/ZuruDivuPrefs.ini" >"$work/bounds" ||
    fail "no preferences written"
}

run
run "600 350"
moved=$(cat "$work/where") bounds=$(cat "$work/bounds")
for again in 1 2 3; do
  run
  [ "$(cat "$work/where")" = "$moved" ] ||
    fail "run $again after the move: palette at $(cat "$work/where"), was at $moved"
  [ "$(cat "$work/bounds")" = "$bounds" ] ||
    fail "run $again after the move: stored $(cat "$work/bounds"), was $bounds"
done
echo "palette stays at $moved; $bounds"
