#!/bin/sh
# Every X window of the real QvMain that a person or a window manager can find by title carries the program's
# caption from the language file, not the executable's bare name (on a display of its own, an XP target made
# by targetgen). GTK makes windows of its own accord (the client leader a window manager groups the
# program's windows by and may show in a task list, a hidden helper window) and titles them with the
# application's name, which was "QvMain" until the start-up kit gave GTK the caption.
#   window_names_test.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
started=
trap '[ -n "$started" ] && kill -9 $started 2>/dev/null; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$work/windows.txt" ] && sed 's/^/X: /' "$work/windows.txt"
    [ -f "$work/out.txt" ] && sed 's/^/QvMain: /' "$work/out.txt"
    exit 1
}

program=$work/program
mkdir -p "$program" "$work/run"
chmod 700 "$work/run"
cp "$bin/QvMain" "$program/QvMain"
ln -s "$bin/SKIN" "$program/SKIN"
ln -s "$bin/Lang" "$program/Lang"
printf '[BASE]\r\nSKIN=default\r\n' >"$program/QvCfg.ini"
printf '' >"$work/target.txt"
"$bin/targetgen" "$work/target.txt" "$work/prefix" >/dev/null || fail "targetgen"
export WINEPREFIX="$work/prefix" XDG_RUNTIME_DIR="$work/run"

title=$(sed -n 's/^ID_APP_TITLE=//p' "$program/Lang/KR.INI" | tr -d '\r' | iconv -f CP949 -t UTF-8)
[ -n "$title" ] || fail "the language file lacks ID_APP_TITLE"

# The report page: no update check, so no window of another program.
"$program/QvMain" "/LOG REALTIME" >"$work/out.txt" 2>&1 &
started=$!
# The main window once it is shown (X's own list by UTF-8 names; xdotool's search does not match non-ASCII
# names). GTK made its own windows before it: the leader with the display, the helpers before the frame.
main=
for i in $(seq 1 600); do
    for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && main=$id
    done
    [ -n "$main" ] && break
    kill -0 $started 2>/dev/null || fail "QvMain ended before its window opened"
    sleep 0.1
done
[ -n "$main" ] || fail "no window titled $title was shown"

# Every window of the display is QvMain's (the display is this test's own).
xwininfo -root -tree >"$work/windows.txt" 2>&1 || fail "xwininfo"
names=$(sed -n 's/^ *0x[0-9a-f]* "\(.*\)": (.*/\1/p' "$work/windows.txt")
[ -n "$names" ] || fail "no named window in X's list"
printf '%s\n' "$names" | grep -qixF QvMain && fail "a window is named by the bare program name"

# The client leader, which a window manager shows when it groups the program's windows, by its own name.
leader=$(xprop -id "$main" WM_CLIENT_LEADER 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
[ -n "$leader" ] || fail "the main window names no client leader"
leader_name=$(xwininfo -id "$leader" 2>/dev/null | sed -n 's/^xwininfo: Window id: 0x[0-9a-f]* "\(.*\)"$/\1/p')
[ "$leader_name" = "$title" ] || fail "the client leader $leader is named \"$leader_name\", not \"$title\""
echo ok
