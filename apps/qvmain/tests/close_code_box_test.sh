#!/bin/sh
# QvMain ends on code 200 whatever dialog is open (on a display of its own). "/SCAN" on a small XP target made by
# targetgen, with a one-section user database, ends with the program's own "검사를 마쳤습니다." box; while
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
# The user database is read as plain text (a packed one fails to load, and the box is then the load's error).
printf '[Adware.Absent.1]\nF=$WINDIR\\absent.exe\n' >"$program/data/qvuser.qvd"
printf '' >"$work/target.txt"
"$bin/targetgen" "$work/target.txt" "$work/prefix" >/dev/null || fail "targetgen"
export WINEPREFIX="$work/prefix" XDG_RUNTIME_DIR="$work/run"

title=$(sed -n 's/^ID_APP_TITLE=//p' "$program/Lang/KR.INI" | tr -d '\r' | iconv -f CP949 -t UTF-8)
[ -n "$title" ] || fail "the language file lacks ID_APP_TITLE"
# The run's end line in the scan log, as the language file (and so the log) spells it in code page 949.
end_line=$(LC_ALL=C sed -n 's/^ID_REPORT_SCAN_END=//p' "$program/Lang/KR.INI" | tr -d '\r')
[ -n "$end_line" ] || fail "the language file lacks ID_REPORT_SCAN_END"
ended() { LC_ALL=C grep -qF "$end_line" "$program/Log/scan.log" 2>/dev/null; }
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
# The end box: a modal dialog shown beside the main window under the same title once the run logged its end
# (it posts the box right after). The database-loading dialog, under the same title too, opens before the
# run starts and closes by itself, so two windows before the end line are not the box. That dialog may
# still be closing when a short run has ended; code 200 then meets it instead, which must end the program
# the same way. The state counts as seen once: it is not asked again, since that dialog may close meanwhile.
box=
for i in $(seq 1 600); do
    if ended && [ "$(titled)" -ge 2 ]; then
        box=1
        break
    fi
    kill -0 $started 2>/dev/null || fail "QvMain ended before its box opened"
    sleep 0.1
done
if [ -z "$box" ]; then
    ended && fail "the scan's end box did not open after the run's end line"
    fail "the scan did not end (no end line in the scan log)"
fi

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
# The server drops an ended client's windows when it reads the closed connection, which a busy server may
# do after an xwininfo already asked.
for i in $(seq 1 600); do
    [ "$(titled)" -eq 0 ] && break
    sleep 0.1
done
[ "$(titled)" -eq 0 ] || fail "a window of QvMain is still there"
echo ok
