#!/bin/bash
# Runs builds of kubrix_bench in alternation and prints, per build and
# benchmark, the best and the median rate of every repetition. On a shared
# machine the rate drifts by 10 % or more over minutes; alternating the
# builds round by round lets that drift fall on all of them alike.
#
#   bench/compare_sim_step.sh [-f FILTER] [-r ROUNDS] BENCH [BENCH...]
#
# FILTER defaults to the simulation step on 10^3, 20^3 and 40^3 blocks.
set -euo pipefail
filter='BM_SimStep/n:(10|20|40)/collide:0'
rounds=4
while getopts "f:r:" o; do
  case $o in
    f) filter=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) echo "usage: $0 [-f FILTER] [-r ROUNDS] BENCH [BENCH...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-f FILTER] [-r ROUNDS] BENCH [BENCH...]" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; r++)); do
  for b in "$@"; do
    "$b" --benchmark_filter="$filter" --benchmark_repetitions=3 --benchmark_format=json 2>/dev/null |
      python3 -c '
import json, sys
for r in json.load(sys.stdin)["benchmarks"]:
    if r.get("run_type") != "iteration": continue
    print(sys.argv[1], r["run_name"], "cpu", r["items_per_second"] / 1e6)
    if "wall_rate" in r: print(sys.argv[1], r["run_name"], "wall", r["wall_rate"] / 1e6)
' "$b" >> "$out"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" <<'P'
import collections, statistics, sys
d = collections.defaultdict(list)
for line in open(sys.argv[1]):
    b, name, kind, v = line.split()
    d[(name, kind, b)].append(float(v))
print(f"{'benchmark':48s} {'rate':5s} {'build':28s} {'best':>7s} {'median':>7s}   M voxel-steps/s")
for (name, kind, b), v in sorted(d.items()):
    print(f"{name:48s} {kind:5s} {b[-28:]:28s} {max(v):7.2f} {statistics.median(v):7.2f}   n={len(v)}")
P
