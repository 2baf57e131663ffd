#!/bin/sh
# QvCleaner as a process (on a display of its own): "/S" or "/s" runs and ends by itself with 0; anything more
# on the command line leaves the window waiting; a second copy while one runs ends with 1; with nothing
# chosen (no Opt.ini) "/S" runs nothing and the window waits with its message.
set -u
work=$(mktemp -d)
trap 'kill $waiting 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work WINEPREFIX=$work/no-prefix
waiting=
# A program folder of its own, for its Opt.ini.
mkdir "$work/program"
cp "$1" "$work/program/QvCleaner"
program=$work/program/QvCleaner

"$program" /S &
waiting=$!
sleep 2
kill -0 $waiting 2>/dev/null || { echo "FAIL: /S with nothing chosen closed the window"; exit 1; }
kill $waiting
wait $waiting 2>/dev/null
waiting=

printf '[WINDOW]\r\nRECENT=1\r\n' > "$work/program/Opt.ini"

for switch in /S /s; do
    timeout 60 "$program" "$switch" || { echo "FAIL: $switch did not end by itself with 0"; exit 1; }
done

"$program" /S x >"$work/log" 2>&1 &
waiting=$!
# Its window shows that it holds the single-instance name (taken before the window is made); a loaded
# machine may take long to get there.
. "$(dirname "$0")/../../../uikit/tests/x_search.sh"
window=$(x_wait_window 120 --onlyvisible --class QvCleaner)
[ -n "$window" ] || { echo "FAIL: '/S x' shows no window"; cat "$work/log"; exit 1; }
timeout 60 "$program" /S
status=$?
[ $status -eq 1 ] || { echo "FAIL: a second copy ended with $status, not 1"; exit 1; }
kill -0 $waiting 2>/dev/null || { echo "FAIL: '/S x' started a run and closed"; exit 1; }
kill $waiting
wait $waiting 2>/dev/null
waiting=
timeout 60 "$program" /S || { echo "FAIL: no start after the first copy ended"; exit 1; }
echo "ok"
