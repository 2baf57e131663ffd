#!/bin/sh
# QvCfg as a process (on a display of its own): "/realtime" opens the window on a fresh target and writes
# nothing until a check box is clicked; a second copy while one runs ends with 1 at once; Escape closes the
# window as Cancel does (exit 0).
# usage: program_test.sh QVCFG
set -u
program=$1
work=$(mktemp -d)
trap 'kill $first 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run WINEPREFIX=$work/prefix
mkdir -p "$XDG_RUNTIME_DIR" "$WINEPREFIX/drive_c" "$WINEPREFIX/dosdevices"
ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'WINE REGISTRY Version 2\n' > "$WINEPREFIX/user.reg"
cp "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg"
cp "$WINEPREFIX/user.reg" "$WINEPREFIX/userdef.reg"
before=$(cat "$WINEPREFIX/user.reg")

"$program" /realtime >"$work/log" 2>&1 &
first=$!
. "$(dirname "$0")/../../../uikit/tests/x_search.sh"
window=$(x_wait_window 120 --onlyvisible --class QvCfg)
[ -n "$window" ] || { echo "FAIL: no window"; cat "$work/log"; exit 1; }
timeout 60 "$program" /scan
status=$?
[ $status -eq 1 ] || { echo "FAIL: a second copy ended with $status, not 1"; exit 1; }
# A window just shown may not take keys yet on a loaded machine: Escape is pressed again, with the focus on
# the window, every two seconds until the program has ended (for at most two minutes).
i=0
while kill -0 $first 2>/dev/null && [ $i -lt 600 ]; do
    if [ $((i % 10)) -eq 0 ]; then
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key Escape
    fi
    sleep 0.2
    i=$((i + 1))
done
kill -0 $first 2>/dev/null && { echo "FAIL: Escape did not close the window"; exit 1; }
wait $first
status=$?
first=
[ $status -eq 0 ] || { echo "FAIL: the window ended with $status"; cat "$work/log"; exit 1; }
[ "$(cat "$WINEPREFIX/user.reg")" = "$before" ] || { echo "FAIL: Cancel wrote into the registry"; exit 1; }
echo "ok"
