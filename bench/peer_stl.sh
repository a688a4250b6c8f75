#!/bin/sh
# Times admesh reading a binary STL and matching its edges beside
# `kubrix-cli info` (read, weld, closure check) on the same file, runs
# interleaved so both see the same machine load.
# usage: bench/peer_stl.sh [FILE.stl] [path/to/kubrix-cli] [RUNS]
# Without a file (or with an empty first argument), a closed wavy slab of
# 1 M facets (as BM_LoadBinarySTL/500 makes) is written to a temporary file.
set -eu
CLI=${2:-build/cli/kubrix-cli}
STL=${1:-}
RUNS=${3:-5}
if [ -z "$STL" ]; then
    STL=$(mktemp /tmp/peer_stl_XXXXXX.stl)
    trap 'rm -f "$STL"' EXIT
    /usr/bin/python3 - "$STL" <<'PY'
import math, struct, sys
n = 500
def top(i, j):
    return (i, j, 10.0 + math.sin(i * 0.37) * math.cos(j * 0.29) + 0.001 * ((i * 7 + j * 13) % 11))
def bot(i, j):
    return (i, j, 0.0)
f = []
for j in range(n):
    for i in range(n):
        f += [(top(i, j), top(i + 1, j), top(i + 1, j + 1)), (top(i, j), top(i + 1, j + 1), top(i, j + 1)),
              (bot(i, j), bot(i + 1, j + 1), bot(i + 1, j)), (bot(i, j), bot(i, j + 1), bot(i + 1, j + 1))]
for s in range(n):
    f += [(bot(s, 0), bot(s + 1, 0), top(s + 1, 0)), (bot(s, 0), top(s + 1, 0), top(s, 0)),
          (bot(s + 1, n), bot(s, n), top(s, n)), (bot(s + 1, n), top(s, n), top(s + 1, n)),
          (bot(0, s + 1), bot(0, s), top(0, s)), (bot(0, s + 1), top(0, s), top(0, s + 1)),
          (bot(n, s), bot(n, s + 1), top(n, s + 1)), (bot(n, s), top(n, s + 1), top(n, s))]
with open(sys.argv[1], "wb") as out:
    out.write(b"\0" * 80 + struct.pack("<I", len(f)))
    rec = struct.Struct("<12fH")
    for a, b, c in f:
        out.write(rec.pack(0, 0, 0, *a, *b, *c, 0))
PY
fi
PEER=
if command -v admesh >/dev/null 2>&1; then PEER=admesh; fi
[ -n "$PEER" ] || echo "admesh is not installed (Debian package admesh); timing kubrix-cli alone"

times=$(mktemp)
one=$(mktemp)
trap 'rm -f "$times" "$one"; case "$STL" in /tmp/peer_stl_*) rm -f "$STL";; esac' EXIT
# one line per run: tool, wall seconds, CPU seconds (user + system, all threads)
timed() {
    name=$1
    shift
    /usr/bin/time -o "$one" -f "%e %U %S" "$@" >/dev/null 2>&1 || true
    tail -1 "$one" | awk -v n="$name" '{print n, $1, $2 + $3}' >>"$times"
}
echo "load before: $(uptime)"
i=0
while [ "$i" -lt "$RUNS" ]; do
    [ -z "$PEER" ] || timed admesh admesh "$STL"
    timed kubrix "$CLI" info "$STL"
    i=$((i + 1))
done
echo "load after:  $(uptime)"
# best and median of the runs, per tool
for tool in admesh kubrix; do
    grep "^$tool " "$times" >/dev/null || continue
    for col in 2 3; do
        grep "^$tool " "$times" | awk -v c="$col" '{print $c}' | sort -n |
            awk -v t="$tool" -v c="$col" '{v[NR] = $1} END {printf "%-7s %s best %.2f s, median %.2f s\n", t, (c == 2 ? "wall" : "CPU "), v[1], v[int((NR + 1) / 2)]}'
    done
done
if [ -n "$PEER" ]; then
    awk '{n = $1; if (!(n in w) || $2 < w[n]) w[n] = $2; if (!(n in c) || $3 < c[n]) c[n] = $3}
         END {printf "ratio   kubrix/admesh, best of each: wall %.2f, CPU %.2f\n", w["kubrix"] / w["admesh"], c["kubrix"] / c["admesh"]}' "$times"
fi
"$CLI" info "$STL"
