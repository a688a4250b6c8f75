#!/bin/sh
# Speed of `kubrix-cli sweep`: 16 walker cases (1,000 voxels, STEPS steps,
# each with its own phase of the active material) on one process and on
# two, with --jobs and with mpirun, alternated and repeated; and the
# overhead per case (process start, read, set-up, result) against a
# 10,000-step case.
#
# Wall seconds need a quiet machine with two free cores; CPU seconds (user
# and system, the case processes included) are printed beside them.
#
# usage: bench/sweep_bench.sh [BUILD_DIR] [STEPS] [REPEATS]   (REPEATS 0: overhead only)
set -eu
build=${1:-build}
steps=${2:-2000}
repeats=${3:-2}
cli=$(realpath "$build/cli/kubrix-cli")
here=$(dirname "$(realpath "$0")")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

/usr/bin/python3 "$here/make_walker.py" "$dir/walker.tsa" 10
table() {  # table FILE STEPS CASES
    echo "name,analysis,document,steps,material:Active:TempPhase" >"$1"
    i=0
    while [ $i -lt "$3" ]; do
        echo "w$i,simulate,walker.tsa,$2,$(awk "BEGIN{print $i*0.39}")" >>"$1"
        i=$((i + 1))
    done
}
table "$dir/sweep.csv" "$steps" 16
table "$dir/tiny.csv" 1 16
table "$dir/long.csv" 10000 1

run() {  # run LABEL COMMAND...: prints the wall and CPU seconds
    label=$1
    shift
    rm -f "$dir/out.csv"
    /usr/bin/time -f "%e %U %S" -o "$dir/time.txt" "$@" >/dev/null 2>&1
    awk -v l="$label" '{ printf "%-10s %7.2f s wall, %7.2f s CPU\n", l, $1, $2 + $3 }' "$dir/time.txt"
}

cd "$dir"
r=0
while [ $r -lt "$repeats" ]; do
    run jobs1 "$cli" sweep sweep.csv --out out.csv --jobs 1
    run jobs2 "$cli" sweep sweep.csv --out out.csv --jobs 2
    if command -v mpirun >/dev/null; then
        run mpirun1 mpirun -n 1 --oversubscribe "$cli" sweep sweep.csv --out out.csv
        run mpirun2 mpirun -n 2 --oversubscribe "$cli" sweep sweep.csv --out out.csv
    fi
    r=$((r + 1))
done

# overhead: a case of one step is all overhead (16 of them), against one
# case of 10,000 steps
run tiny16 "$cli" sweep tiny.csv --out out.csv --jobs 1
awk -F, 'NR > 1 { s += $5; n++ } END { printf "overhead   %7.3f s wall per case (mean of %d one-step cases)\n", s / n, n }' out.csv
run long "$cli" sweep long.csv --out out.csv --jobs 1
awk -F, 'NR > 1 { printf "long case  %7.2f s wall (10,000 steps)\n", $5 }' out.csv
