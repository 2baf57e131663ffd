#!/bin/sh
# qvmon's tray icon in a real notification area (Debian's trayer) on its own display: the icon appears in the
# area's region of a screenshot, 212 hides it, 211 shows it again, and a restarted notification area gets it
# back, the menu's pause item (by position) pauses protection, the icon's tip then says so in words, and
# its About item opens the About box, with no toolkit check failed on the way. Codes are sent by the suite's
# own QvKillProc ("title|code").
# usage: tray_gui_test.sh QVMON TARGETGEN QVKILLPROC
set -u
qvmon=$1 targetgen=$2 killproc=$3
work=$(mktemp -d)
monitor= tray=
cleanup() {
    [ -n "$monitor" ] && kill -9 "$monitor" 2>/dev/null
    [ -n "$tray" ] && kill "$tray" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/qvmon.err" ] && cat "$work/qvmon.err"; exit 1; }

command -v trayer >/dev/null || { echo "SKIP: trayer is not installed"; exit 0; }
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run WINEPREFIX=$work/prefix
: > "$work/desc"
"$targetgen" "$work/desc" "$work/prefix" >/dev/null || fail "no target"
mkdir -p "$work/bin/Lang"
cp "$qvmon" "$work/bin/qvmon"
title=qvmon-tray-test
printf '[LANG]\r\nID_QVMON_TITLE=%s\r\nID_APP_TITLE=main-tray-test\r\nID_QVMON_STATE_RUNNING=Protection is on\r\nID_QVMON_STATE_PAUSED=Protection is paused\r\n' \
    "$title" > "$work/bin/Lang/KR.INI"
# The menu's words, so that every item has a label (the toolkit checks that too).
for key in OPEN PAUSE START LOG CFG UPDATE HOME EXIT; do
    printf 'ID_QVMON_POPUP_%s=%s\r\n' "$key" "$key" >> "$work/bin/Lang/KR.INI"
done

start_tray() {
    trayer --edge top --align left --widthtype pixel --width 160 --heighttype pixel --height 40 \
        --transparent false --tint 0xffffff --SetDockType true >/dev/null 2>&1 &
    tray=$!
}
# Pixels of the icon's own colours (the running face, its two animation frames, the paused face) in the
# notification area's region of the screen.
icon_pixels() {
    import -window root -crop 160x40+0+0 "$work/shot.png" 2>/dev/null || { echo 0; return; }
    convert "$work/shot.png" txt:- 2>/dev/null | grep -ciE '#(1E9E3A|2C6FD6|19B5A8|8A8A8A)'
}
# Waits until the test ($1: "shown" or "gone") holds, for at most 300 looks (a minute and more: a loaded
# machine may keep qvmon or the area from drawing for seconds).
wait_icon() {
    i=0
    while [ $i -lt 300 ]; do
        n=$(icon_pixels)
        if [ "$1" = shown ] && [ "$n" -gt 20 ]; then return 0; fi
        if [ "$1" = gone ] && [ "$n" -eq 0 ]; then return 0; fi
        sleep 0.2
        i=$((i + 1))
    done
    cp "$work/shot.png" "${QV_TRAY_SHOT:-/dev/null}" 2>/dev/null
    return 1
}
send() { "$killproc" "$title|$1" >/dev/null 2>&1 || fail "code $1 not delivered"; }

. "$(dirname "$0")/../../../uikit/tests/x_search.sh"
start_tray
[ -n "$(x_wait_window 120 --onlyvisible --class trayer)" ] || fail "no notification area"
"$work/bin/qvmon" /s 2>"$work/qvmon.err" &
monitor=$!
wait_icon shown || fail "the icon did not appear in the notification area"
send 212
wait_icon gone || fail "212 left the icon shown"
send 211
wait_icon shown || fail "211 did not show the icon again"

# The menu by position: a right click on the icon, the second item (after a separator) pauses protection,
# which qvmon writes into QvCfg.ini.
at=$(convert "$work/shot.png" txt:- 2>/dev/null | grep -iE '#(1E9E3A|2C6FD6|19B5A8|8A8A8A)' | head -1 | cut -d: -f1)
[ -n "$at" ] || fail "no icon pixel to click"
x=${at%,*} y=${at#*,}
i=0
until grep -q '^REALTIME=0' "$work/bin/QvCfg.ini" 2>/dev/null; do
    [ $i -lt 5 ] || fail "the tray menu's pause item did not pause protection"
    xdotool mousemove $((x + 4)) $((y + 4)) click 3 sleep 0.7 key Down Down Return
    sleep 1
    i=$((i + 1))
done

# The icon's tip says the state in words: the mouse rests on the icon until its tip, read from the screen by
# tesseract, says protection is paused.
if command -v tesseract >/dev/null; then
    i=0
    until grep -q "paused" "$work/tip.txt" 2>/dev/null; do
        [ $i -lt 10 ] || fail "the icon's tip did not say protection is paused: $(cat "$work/tip.txt")"
        xdotool mousemove 300 300 sleep 0.3 mousemove $((x + 4)) $((y + 4)) sleep 0.3 mousemove $((x + 5)) $((y + 5))
        sleep 1.5
        # The tip opens below the area: light text on a dark ground, made dark on light for tesseract.
        import -window root -crop 320x200+0+0 "$work/tip.png" 2>/dev/null &&
            mogrify -negate -scale 300% "$work/tip.png"
        tesseract "$work/tip.png" - 2>/dev/null > "$work/tip.txt"
        i=$((i + 1))
    done
    [ -n "${QV_TRAY_SHOT:-}" ] && cp "$work/tip.png" "${QV_TRAY_SHOT%.png}-tip.png"
    xdotool mousemove 300 300
fi

# The menu's About item, the last but one (Up from the top lands on Exit, then About): the About box
# "<title> 정보" opens (xwininfo finds it by its UTF-8 title), and a click on "확인" closes it.
about="$title 정보"
about_box() { xwininfo -root -tree 2>/dev/null | grep -F "\"$about\"" | awk '{print $1}' | head -1; }
i=0
until [ -n "$(about_box)" ]; do
    [ $i -lt 5 ] || fail "the tray menu's About item did not open the About box"
    xdotool mousemove $((x + 4)) $((y + 4)) click 3 sleep 0.7 key Up Up Return
    sleep 1
    i=$((i + 1))
done
box=$(about_box)
[ -n "${QV_TRAY_SHOT:-}" ] && import -window "$box" "${QV_TRAY_SHOT%.png}-about.png"
# "확인" sits at the box's lower right.
bx=$(xwininfo -id "$box" | awk '/Absolute upper-left X/{print $4}')
by=$(xwininfo -id "$box" | awk '/Absolute upper-left Y/{print $4}')
bw=$(xwininfo -id "$box" | awk '/Width:/{print $2}')
bh=$(xwininfo -id "$box" | awk '/Height:/{print $2}')
xdotool mousemove $((bx + bw - 52)) $((by + bh - 26)) click 1
i=0
while xwininfo -id "$box" 2>/dev/null | grep -q "IsViewable"; do
    [ $i -lt 50 ] || fail "the About box's button did not close it"
    sleep 0.1
    i=$((i + 1))
done

# The menu's items carry ids the toolkit accepts: none of its checks failed while the menu was built.
grep -F "toolkit check failed" "$work/qvmon.err" && fail "the tray menu raised toolkit checks"

kill "$tray"; wait "$tray" 2>/dev/null
wait_icon gone || fail "the icon outlived its notification area"
start_tray
wait_icon shown || fail "a restarted notification area did not get the icon back"
[ -n "${QV_TRAY_SHOT:-}" ] && cp "$work/shot.png" "$QV_TRAY_SHOT"

send 200
i=0
while kill -0 "$monitor" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$monitor" 2>/dev/null && fail "200 did not end qvmon"
wait "$monitor"
status=$?
monitor=
[ $status -eq 0 ] || fail "qvmon ended with $status"
echo ok
