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

# shot NAME DOC [ACTION...]: opens DOC, runs each action (key:KEYS to the
# window, click:X,Y, dclick:X,Y (a double click), type:TEXT or rawkey:KEYS to
# whatever has the focus, such as a file dialog, or wait:SECONDS), waits for
# the view and saves NAME.png.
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
            dclick:*) xy=${a#dclick:}; xdotool mousemove "${xy%,*}" "${xy#*,}" click --repeat 2 1 ;;
            type:*) xdotool type --delay 20 "${a#type:}" ;;
            rawkey:*) xdotool key "${a#rawkey:}" ;;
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
shot sandbox drop.tsa click:532,37 wait:6
# the README's tensile settings (4 steps, 2 mm mixing along x, a manual
# threshold of 0.001), the result saved in the scratch folder
shot tensile tensile.tsa click:557,37 dclick:1170,235 type:4 dclick:1135,289 type:2 click:934,512 \
    dclick:1170,545 key:ctrl+a type:0.001 click:1002,592 wait:2 "type:$TMP/tensile.txt" rawkey:Return wait:20
