#!/bin/sh
# The program folder that `cmake --install` lays out, used as a person would (on a display of its own): every
# program, library, skin, language file, picture and database in its place, the writable folders there,
# no test or benchmark, the programs finding their libraries through the folder itself; then the installed
# QvMain starts on an XP target made by targetgen, has the installed QvCfg write the default settings
# into the target, opens its window under the language file's title (as X lists it), and the installed
# QvKillProc closes it with code 200. Last the installed qvmon starts protection from the installed name
# list: a file of the demo family in the target is refused, a clean file beside it opens (as root, which
# the file filter needs; elsewhere that part is said to be left out).
#   installed_folder_test.sh BUILD_DIR TARGETGEN
set -u
build=$1
targetgen=$2
work=$(mktemp -d)
qv=$work/qv
started=
monitor=
trap '[ -n "$started" ] && kill $started 2>/dev/null; [ -n "$monitor" ] && kill -9 $monitor 2>/dev/null
      rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$work/out.txt" ] && sed 's/^/QvMain: /' "$work/out.txt"
    exit 1
}

if ! cmake --install "$build" --prefix "$qv" >"$work/install.txt" 2>&1; then
    cat "$work/install.txt"
    fail "cmake --install (it needs the whole build: everything the install names)"
fi

for file in QvMain qvmon QvCleaner QvCfg Renovo QvReport QvFileSecret QvKillProc QvSysInfo \
            libqvCore.so libkiven.so libqvopt.so QvCfg.ini SKIN/default/SKIN.XML SKIN/shaped/SKIN.XML \
            Lang/KR.INI Lang/JP.INI Lang/CN.INI res/QvMain/128.bmp res/QvMain/138.bmp res/QvCleaner/140.bmp \
            res/QvCfg/141.bmp res/QvFileSecret/130.bmp res/QvFileSecret/BMP/144 \
            data/qvpattern.dat data/qvhash.dat data/qvmonpattern.dat; do
    [ -s "$qv/$file" ] || fail "$file is not in the installed folder"
done
for folder in Backup Log temp; do
    [ -d "$qv/$folder" ] && [ -w "$qv/$folder" ] || fail "$folder is not a writable folder"
done
extra=$(ls "$qv" | grep -E '_test$|_bench$|^skingen$|^targetgen$|^scandrv$')
[ -z "$extra" ] || fail "tests or tools were installed: $extra"
# The folder stands alone: the programs look for their libraries beside themselves, not in the build.
for program in QvMain QvCleaner Renovo; do
    runpath=$(readelf -d "$qv/$program" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    [ "$runpath" = '$ORIGIN' ] || fail "$program looks for its libraries in '$runpath'"
    missing=$(ldd "$qv/$program" | grep 'not found')
    [ -z "$missing" ] || fail "$program misses a library: $missing"
done

# An XP target (targetgen's skeleton) with no settings of the suite yet.
printf '' >"$work/target.txt"
"$targetgen" "$work/target.txt" "$work/prefix" >/dev/null || fail "targetgen"
grep -q START_PAGE_USE "$work/prefix/user.reg" && fail "the new target already holds the settings"
export WINEPREFIX="$work/prefix" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The report page: no update check to reach out to a server.
"$qv/QvMain" "/LOG REALTIME" >"$work/out.txt" 2>&1 &
started=$!
title=$(sed -n 's/^ID_APP_TITLE=//p' "$qv/Lang/KR.INI" | tr -d '\r' | iconv -f CP949 -t UTF-8)
[ -n "$title" ] || fail "no ID_APP_TITLE in the installed Lang/KR.INI"
found=
for i in $(seq 1 1200); do
    # X's own list of windows by their UTF-8 names (xdotool's search does not match non-ASCII names); the
    # shown one, as GTK's hidden windows (the client leader, a helper) carry the title before the frame is.
    for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && found=1
    done
    [ -n "$found" ] && break
    kill -0 $started 2>/dev/null || fail "QvMain ended before its window opened"
    sleep 0.1
done
[ -n "$found" ] || fail "no window titled $title"
for i in $(seq 1 600); do
    grep -q START_PAGE_USE "$work/prefix/user.reg" && break
    sleep 0.1
done
grep -q START_PAGE_USE "$work/prefix/user.reg" || fail "the installed QvCfg did not write the default settings"
"$qv/QvKillProc" "$title|200" || fail "QvKillProc"
for i in $(seq 1 600); do
    kill -0 $started 2>/dev/null || break
    sleep 0.1
done
kill -0 $started 2>/dev/null && fail "code 200 did not close QvMain"
wait $started
status=$?
started=
[ $status -eq 0 ] || fail "QvMain ended with $status"

# Real-time protection from the installed folder alone. The demo's name list lists C:\windows\glimsvc.exe
# (the family's updater); notepad.txt beside it is listed nowhere.
if [ "$(id -u)" != 0 ]; then
    echo "ok (the installed qvmon's guard was not tried: the file filter needs root)"
    exit 0
fi
windows="$work/prefix/drive_c/windows"
mkdir -p "$windows"
printf 'updater of the family' >"$windows/glimsvc.exe"
printf 'a clean file' >"$windows/notepad.txt"
"$qv/qvmon" /s >"$work/qvmon.txt" 2>&1 &
monitor=$!
refused=
for i in $(seq 1 1200); do
    # An open the guard refuses fails with EPERM; before protection runs the file opens.
    if ! err=$(cat "$windows/glimsvc.exe" 2>&1 >/dev/null); then
        case $err in *"not permitted"*) refused=1; break ;; esac
        fail "opening the listed file failed otherwise: $err"
    fi
    kill -0 $monitor 2>/dev/null || { sed 's/^/qvmon: /' "$work/qvmon.txt"; fail "qvmon ended before protection ran"; }
    sleep 0.1
done
[ -n "$refused" ] || { sed 's/^/qvmon: /' "$work/qvmon.txt"; fail "the installed qvmon never refused a listed file"; }
cat "$windows/notepad.txt" >/dev/null || fail "the guard refused a file that no list names"
montitle=$(sed -n 's/^ID_QVMON_TITLE=//p' "$qv/Lang/KR.INI" | tr -d '\r' | iconv -f CP949 -t UTF-8)
"$qv/QvKillProc" "$montitle|200" || fail "QvKillProc"
for i in $(seq 1 600); do
    kill -0 $monitor 2>/dev/null || break
    sleep 0.1
done
kill -0 $monitor 2>/dev/null && fail "code 200 did not close qvmon"
wait $monitor
monitor=
cat "$windows/glimsvc.exe" >/dev/null || fail "the listed file stayed refused after qvmon ended"
echo ok
