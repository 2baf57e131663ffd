#!/bin/sh
# QvMain ends on code 200 whatever dialog is open (run under xvfb-run). "/SCAN" on a small XP target made by
# targetgen, with a one-section pattern database, ends with the program's own "검사를 마쳤습니다." box; while
# it is open, QvKillProc sends "<title>|200", and the process ends with 0. The updater relies on that end
# before it replaces the program's files: the close used to hide the window and leave the box and the
# process running until someone answered a box nobody saw.
#   close_code_box_test.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
started=
trap '[ -n "$started" ] && kill -9 $started 2>/dev/null; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$work/out.txt" ] && sed 's/^/QvMain: /' "$work/out.txt"
    exit 1
}

program=$work/program
mkdir -p "$program/data" "$work/run"
chmod 700 "$work/run"
cp "$bin/QvMain" "$program/QvMain"
ln -s "$bin/SKIN" "$program/SKIN"
ln -s "$bin/Lang" "$program/Lang"
printf '[BASE]\r\nSKIN=default\r\n' >"$program/QvCfg.ini"
printf '[Adware.Absent.1]\nF=$WINDIR\\absent.exe\n' >"$work/patterns.txt"
"$bin/qvdb" pack "$work/patterns.txt" "$program/data/qvuser.qvd" >/dev/null || fail "qvdb"
printf '' >"$work/target.txt"
"$bin/targetgen" "$work/target.txt" "$work/prefix" >/dev/null || fail "targetgen"
export WINEPREFIX="$work/prefix" XDG_RUNTIME_DIR="$work/run"

title=$(sed -n 's/^ID_APP_TITLE=//p' "$program/Lang/KR.INI" | tr -d '\r' | iconv -f CP949 -t UTF-8)
[ -n "$title" ] || fail "the language file lacks ID_APP_TITLE"
# The shown windows under that title, by X's own list of windows and their UTF-8 names (xdotool's search
# does not match non-ASCII names); GTK keeps hidden windows, which are not counted. A window that vanished
# during the walk is simply not counted.
titled() {
    shown=0
    for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && shown=$((shown + 1))
    done
    echo $shown
}

"$program/QvMain" /SCAN >"$work/out.txt" 2>&1 &
started=$!
# The program's own modal dialog shown beside the main window under the same title.
for i in $(seq 1 600); do
    [ "$(titled)" -ge 2 ] && break
    kill -0 $started 2>/dev/null || fail "QvMain ended before its box opened"
    sleep 0.1
done
[ "$(titled)" -ge 2 ] || fail "the scan's end box did not open"

"$bin/QvKillProc" "$title|200" || fail "QvKillProc"
for i in $(seq 1 600); do
    kill -0 $started 2>/dev/null || break
    sleep 0.1
done
kill -0 $started 2>/dev/null && fail "code 200 left QvMain running with its box open"
wait $started
status=$?
started=
[ $status -eq 0 ] || fail "QvMain ended with $status"
[ "$(titled)" -eq 0 ] || fail "a window of QvMain is still there"
echo ok
