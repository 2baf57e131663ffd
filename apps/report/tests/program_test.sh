#!/bin/sh
# QvReport as a process (on a display of its own): started without arguments it shows its form and waits; a
# second copy ends at once with 1 and shows no window; --help answers without a window.
set -u
program=$1
work=$(mktemp -d)
trap 'kill $waiting 2>/dev/null; rm -rf "$work"' EXIT
waiting=
mkdir -p "$work/program" "$work/prefix/drive_c"
for hive in system user userdef; do printf 'WINE REGISTRY Version 2\n' >"$work/prefix/$hive.reg"; done
cp "$program" "$work/program/QvReport"
report=$work/program/QvReport
export XDG_RUNTIME_DIR=$work WINEPREFIX=$work/prefix TMPDIR=$work

# By class: xdotool's name search misses the form's Korean title. Only mapped windows count (GTK keeps a
# hidden leader window of the same class).
. "$(dirname "$0")/../../../uikit/tests/x_search.sh"
windows() { x_count --onlyvisible --class QvReport; }

timeout 20 "$report" --help >/dev/null || { echo "FAIL: --help"; exit 1; }
[ "$(windows)" -eq 0 ] || { echo "FAIL: --help showed a window"; exit 1; }

"$report" &
waiting=$!
for i in $(seq 300); do [ "$(windows)" -gt 0 ] && break; sleep 0.1; done
[ "$(windows)" -gt 0 ] || { echo "FAIL: no form without arguments"; exit 1; }
kill -0 $waiting 2>/dev/null || { echo "FAIL: the form did not wait for its user"; exit 1; }
timeout 20 "$report"
status=$?
[ $status -eq 1 ] || { echo "FAIL: a second copy ended with $status, not 1"; exit 1; }
[ "$(windows)" -eq 1 ] || { echo "FAIL: the second copy showed a window"; exit 1; }
kill -0 $waiting 2>/dev/null || { echo "FAIL: the first copy ended"; exit 1; }
kill $waiting
wait $waiting 2>/dev/null
waiting=
echo "ok"
