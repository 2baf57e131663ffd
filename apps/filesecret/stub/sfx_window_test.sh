#!/bin/sh
# The stub's window under Xvfb, driven by xdotool as a person at the keyboard: two wrong passwords and then
# the right one give back the packed tree byte for byte (sha256sum) and the done page says how many files
# went where; three wrong ones write nothing and end
# with code 3. Without a display, or with DISPLAY naming no server, the terminal asks instead. readelf shows
# that the stub needs no library beyond the C library.
# usage: sfx_window_test.sh QVSECRET STUB   (by scripts/with-display)
set -eu
qvsecret=$1
stub=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/../../../uikit/tests/x_search.sh"

mkdir -p "$work/src/Folder/sub"
printf 'a note\n' > "$work/src/note.txt"
head -c 300000 /dev/urandom > "$work/src/Folder/big.bin"
printf '한글' > "$work/src/Folder/sub/이름.txt"
"$qvsecret" pack --password right --output "$work/packed.exe" "$work/src/note.txt" "$work/src/Folder" >/dev/null
chmod +x "$work/packed.exe"

tree() { (cd "$1" && find . -type f ! -name packed.exe -print0 | LC_ALL=C sort -z | xargs -0r sha256sum); }

# Starts the packed program in folder $1 (its own folder is where it writes) and answers with passwords.
run_window() {
    dir=$1
    shift
    mkdir -p "$dir"
    cp "$work/packed.exe" "$dir/"
    "$dir/packed.exe" </dev/null >"$dir.log" 2>&1 &
    pid=$!
    main=$(x_wait_window 30 --onlyvisible --class QvFileSecretSfx)
    for password in "$@"; do
        xdotool windowfocus --sync "$main"
        sleep 0.3
        xdotool type --delay 30 "$password"
        xdotool key Return
        # A refusal shows a message; its OK is pressed. The right password shows none.
        i=0
        while [ $i -lt 20 ]; do
            box=$(x_search --onlyvisible --class QvFileSecretSfx | grep -v "^$main\$" | tail -1 || true)
            [ -n "$box" ] && break
            kill -0 $pid 2>/dev/null || break
            sleep 0.2
            i=$((i + 1))
        done
        if [ -n "${box:-}" ]; then
            xdotool windowfocus --sync "$box"
            sleep 0.2
            # The box is the toolkit's own with a Korean button: Korean OCR reads "확인" on its lower part
            # (a stock box says "OK" under a bare Xvfb).
            # Read again until the box has drawn its button, or the tries run out.
            j=0
            while [ ! -e "$dir-box.read" ] && [ $j -lt 20 ]; do
                if import -window "$box" "$dir-box.png" 2>/dev/null; then
                    convert "$dir-box.png" -gravity south -crop 100%x40%+0+0 -resize 300% -colorspace Gray \
                        "$dir-box-ocr.png"
                    OMP_THREAD_LIMIT=1 tesseract "$dir-box-ocr.png" - -l kor --psm 6 2>/dev/null |
                        tr -d ' \n' > "$dir-box.txt" || true
                    grep -q "확인" "$dir-box.txt" && touch "$dir-box.read"
                fi
                j=$((j + 1))
                [ -e "$dir-box.read" ] || sleep 0.2
            done
            touch "$dir-box.read"
            xdotool key Return
            sleep 0.3
        fi
    done
    # The progress page ends on "종료", pressed with Return (its button has the focus) once every file is
    # back; a run that ends by itself (three wrong passwords) needs nothing.
    i=0
    while kill -0 $pid 2>/dev/null && [ $i -lt 200 ]; do
        if [ "$(tree "$dir")" = "$(tree "$work/src")" ]; then
            sleep 0.5
            [ -n "${SFX_SCREENSHOT:-}" ] && import -window root "$SFX_SCREENSHOT"
            xdotool windowfocus --sync "$main" 2>/dev/null && xdotool key Return 2>/dev/null || true
        fi
        sleep 0.3
        i=$((i + 1))
    done
    if kill -0 $pid 2>/dev/null; then
        import -window root "$dir.png" 2>/dev/null || true
        kill $pid
        fail "the window did not end ($dir); screen in $dir.png"
    fi
    wait $pid && code=0 || code=$?
    echo "$code"
}

code=$(run_window "$work/a" wrong1 wrong2 right)
[ "$code" = 0 ] || fail "wrong, wrong, right: exit code $code"
[ "$(tree "$work/a")" = "$(tree "$work/src")" ] || fail "the tree did not come back byte for byte"
# The done page says how many files went where; its text is also written to standard output.
grep -qF "파일 3개를 풀었습니다: $work/a/" "$work/a.log" || fail "the done page did not say where and how many: $(cat "$work/a.log")"

grep -q "확인" "$work/a-box.txt" || fail "the refusal's box has no Korean button: $(cat "$work/a-box.txt")"

code=$(run_window "$work/b" wrong1 wrong2 wrong3)
[ "$code" = 3 ] || fail "three wrong passwords: exit code $code"
[ "$(ls -A "$work/b")" = packed.exe ] || fail "three wrong passwords wrote something: $(ls -A "$work/b")"

# No display, and a display that names no server: the terminal asks.
for display in unset :97; do
    answer=$(cd "$work" && python3 - "$display" <<'PY'
import os, pty, sys, select
display = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    if display == "unset":
        os.environ.pop("DISPLAY", None)
    else:
        os.environ["DISPLAY"] = display
    os.environ.pop("WAYLAND_DISPLAY", None)
    os.execv("./packed.exe", ["packed.exe"])
out = b""
while b"]: " not in out:
    r, _, _ = select.select([fd], [], [], 30)
    if not r:
        break
    try:
        out += os.read(fd, 4096)
    except OSError:
        break
os.kill(pid, 9)
os.waitpid(pid, 0)
print("asked" if b"]: " in out else "not asked")
PY
)
    [ "$answer" = asked ] || fail "DISPLAY $display: the terminal did not ask"
done

needed=$(readelf -d "$stub" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "ld-linux-x86-64.so.2 libc.so.6 " ] || fail "the stub needs more than the C library: $needed"
echo "stub window: all cases passed"
