#!/bin/sh
# Renovo as a process (on a display of its own): a wrong switch, or a second copy, ends it with 1 before any
# window; "/b" without an update list quits by itself with 2 (failed) and never shows a window; started
# with no switch at all (a double-click) it shows its window as "/s" does and waits for its button.
set -u
program=$1
work=$(mktemp -d)
trap 'kill $waiting 2>/dev/null; rm -rf "$work"' EXIT
waiting=
mkdir -p "$work/program" "$work/prefix/drive_c"
cp "$program" "$work/program/Renovo"
renovo=$work/program/Renovo
export XDG_RUNTIME_DIR=$work WINEPREFIX=$work/prefix

# The shown windows under the updater's title (its built-in one: the folder holds no language file), by X's
# own list and their UTF-8 names (xdotool's search does not match non-ASCII names). GTK's own hidden windows
# (the client leader, a helper) carry the title too and are not counted.
title='Renovo 프로그램 2.0'
windows() {
    shown=0
    for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && shown=$((shown + 1))
    done
    echo $shown
}

for switch in /B /S "/s " "/s /h" /reinstall2; do
    timeout 20 "$renovo" "$switch"
    status=$?
    [ $status -eq 1 ] || { echo "FAIL: '$switch' ended with $status, not 1"; exit 1; }
done
timeout 20 "$renovo" --help >/dev/null || { echo "FAIL: --help"; exit 1; }

# No update-info file: "/b" cannot check, says so with 2 (failed) and ends without a window.
timeout 20 "$renovo" /b 2>/dev/null
status=$?
[ $status -eq 2 ] || { echo "FAIL: /b without a list ended with $status, not 2"; exit 1; }

# No switch: the window, waiting for the user.
"$renovo" &
waiting=$!
for i in $(seq 100); do [ "$(windows)" -gt 0 ] && break; sleep 0.1; done
[ "$(windows)" -gt 0 ] || { echo "FAIL: without a switch no window shows"; exit 1; }
kill -0 $waiting 2>/dev/null || { echo "FAIL: without a switch the updater did not wait"; exit 1; }
kill $waiting
wait $waiting 2>/dev/null
for i in $(seq 100); do [ "$(windows)" -eq 0 ] && break; sleep 0.1; done

"$renovo" /s &
waiting=$!
for i in $(seq 600); do [ "$(windows)" -gt 0 ] && break; sleep 0.1; done
[ "$(windows)" -gt 0 ] || { echo "FAIL: /s shows no window"; exit 1; }
kill -0 $waiting 2>/dev/null || { echo "FAIL: /s did not wait for its button"; exit 1; }
timeout 20 "$renovo" /h
status=$?
[ $status -eq 1 ] || { echo "FAIL: a second copy ended with $status, not 1"; exit 1; }
[ "$(windows)" -eq 1 ] || { echo "FAIL: the second copy showed a window"; exit 1; }
kill $waiting
wait $waiting 2>/dev/null
waiting=
echo "ok"
