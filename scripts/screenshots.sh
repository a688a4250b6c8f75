#!/bin/sh
# Remakes the pictures of docs/guide.md: starts the real application under Xvfb
# on the examples, drives it with xdotool and saves the screen with ImageMagick.
# Needs a built tree (./scripts/run.sh or cmake --build build) and xdotool,
# imagemagick and xvfb (scripts/setup.sh installs them).
#   scripts/screenshots.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD
APP=$ROOT/${1:-build}/kubrix
OUT=$ROOT/docs/images
[ -x "$APP" ] || { echo "no application at $APP: build it first" >&2; exit 1; }
mkdir -p "$OUT"

if [ -z "${KUBRIX_SHOTS_IN_XVFB:-}" ]; then
    # a fixed screen size, so the clicks below land on the same buttons
    KUBRIX_SHOTS_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

# own settings and runtime folders: a fresh window layout every run, the
# user's settings untouched
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
export HOME="$TMP" XDG_CONFIG_HOME="$TMP/config" XDG_RUNTIME_DIR="$TMP"

# shot NAME DOC [ACTION...]: opens DOC, runs each action (key:KEYS or
# click:X,Y or wait:SECONDS), waits for the view and saves NAME.png.
shot() {
    name=$1 doc=$2
    shift 2
    "$APP" "$ROOT/examples/$doc" &
    pid=$!
    win=$(xdotool search --sync --onlyvisible --name Kubrix | head -n 1)
    xdotool windowmove "$win" 0 0 windowsize "$win" 1280 800
    sleep 3
    for a in "$@"; do
        case $a in
            key:*) xdotool windowfocus --sync "$win" key --clearmodifiers "${a#key:}" ;;
            click:*) xy=${a#click:}; xdotool mousemove "${xy%,*}" "${xy#*,}" click 1 ;;
            wait:*) sleep "${a#wait:}" ;;
        esac
        sleep 1
    done
    import -window root "$OUT/$name.png"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "wrote docs/images/$name.png"
}

shot window lattice.kbx
shot bcs cantilever.tsa key:b
shot fea cantilever.tsa click:507,37 wait:3
shot sandbox drop.tsa click:532,37 wait:6 click:785,391 click:745,378
shot tensile tensile.tsa click:557,37
