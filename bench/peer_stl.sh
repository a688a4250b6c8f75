#!/bin/sh
# Times admesh reading a binary STL and matching its edges beside
# `kubrix-cli info` (read, weld, closure check) on the same file.
# usage: bench/peer_stl.sh [FILE.stl] [path/to/kubrix-cli]
# Without a file, a closed wavy slab of 1 M facets (as BM_LoadBinarySTL/500
# makes) is written to a temporary file.
set -eu
CLI=${2:-build/cli/kubrix-cli}
STL=${1:-}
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
run() {
    # best of three by CPU time; GNU time gives wall, user and system seconds
    tf=$(mktemp)
    for _ in 1 2 3; do
        /usr/bin/time -o "$tf" -f "%e %U %S" "$@" >/dev/null 2>&1 || true
        tail -1 "$tf"
    done | awk '{print $1, $2 + $3}' | sort -n -k2 | head -1
    rm -f "$tf"
}
if command -v admesh >/dev/null 2>&1; then
    echo "admesh:       $(run admesh "$STL" | awk '{print $1 " s wall, " $2 " s CPU"}')"
else
    echo "admesh is not installed (Debian package admesh); nothing to compare"
fi
echo "kubrix-cli:   $(run "$CLI" info "$STL" | awk '{print $1 " s wall, " $2 " s CPU"}')"
"$CLI" info "$STL"
