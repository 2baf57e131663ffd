# Sourced by the programs' window tests (on a display of its own). xdotool's walk of the windows stops with
# BadWindow when a window vanishes under it (GTK makes and drops short-lived windows while a program starts
# and ends), so a walk that broke is asked again.

# x_search ARGS...: the ids of the windows `xdotool search ARGS...` finds, one a line.
x_search() {
    x_search_tries=0
    while :; do
        x_search_out=$(xdotool search "$@" 2>&1)
        case $x_search_out in
        *BadWindow*)
            if [ $x_search_tries -lt 20 ]; then
                x_search_tries=$((x_search_tries + 1))
                continue
            fi
            ;;
        esac
        printf '%s\n' "$x_search_out" | grep -E '^[0-9]+$'
        return 0
    done
}

# x_count ARGS...: how many windows `xdotool search ARGS...` finds.
x_count() { x_search "$@" | grep -c .; }

# x_wait_window SECONDS ARGS...: the id of the first window `xdotool search ARGS...` finds, waiting up to
# SECONDS for one; nothing when none came.
x_wait_window() {
    x_wait_tenths=$(($1 * 10))
    shift
    while [ $x_wait_tenths -gt 0 ]; do
        x_wait_found=$(x_search "$@" | head -1)
        [ -n "$x_wait_found" ] && { echo "$x_wait_found"; return 0; }
        sleep 0.1
        x_wait_tenths=$((x_wait_tenths - 1))
    done
}
