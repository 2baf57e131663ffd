#!/bin/sh
# QvSysInfo as a process (on a display of its own): --help answers and ends with 0; while one copy shows its
# window, a second copy ends at once with 0 and makes no window.
set -u
program=$1
work=$(mktemp -d)
first=
trap '[ -n "$first" ] && kill $first 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work WINEPREFIX=$work/no-prefix
. "$(dirname "$0")/../../../uikit/tests/x_search.sh"
# The shown windows: GTK's own hidden windows (the client leader, a helper) carry the program's title too.
windows() { x_count --onlyvisible --name '^Morva System Information - 2007$'; }

"$program" --help | grep -q "Usage: QvSysInfo" || { echo "FAIL: --help"; exit 1; }

"$program" &
first=$!
[ -n "$(x_wait_window 60 --onlyvisible --name '^Morva System Information - 2007$')" ] || { echo "FAIL: no window"; exit 1; }
timeout 20 "$program"
status=$?
[ $status -eq 0 ] || { echo "FAIL: the second copy ended with $status"; exit 1; }
count=$(windows)
[ "$count" -eq 1 ] || { echo "FAIL: $count windows"; exit 1; }
kill $first
wait $first 2>/dev/null
first=
echo "ok"
