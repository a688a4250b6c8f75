#!/usr/bin/env bash
# Sets up, builds and runs every test (GUI tests under xvfb-run, so no display
# is needed), then the checks that need their own builds:
#   build-asan  AddressSanitizer + UBSan, core and GUI tests (-O1, no benchmarks)
#   build-tsan  ThreadSanitizer, the tests that run work on other threads
#   build-fuzz  every reader's libFuzzer target for 20 s (scripts/fuzz.sh)
# Any failing test or sanitizer report fails the run (every stage still runs,
# so one report shows all of them). KUBRIX_TEST_SANITIZERS=0 stops after the
# first stage, for a quick run while working; CI runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
J="$(nproc)"
T0=$(date +%s)
stage() { echo "== $1 ($(( $(date +%s) - T0 )) s so far)"; }
failed=()

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# A random first display number keeps concurrent runs on one machine apart;
# -noreset keeps the server from resetting whenever its last client leaves,
# which refused the connection of the next test process now and then.
run_ctest() {
  local dir="$1"; shift
  (cd "$dir" && xvfb-run -a -n $((100 + RANDOM % 800)) -s "-noreset -screen 0 1280x1024x24" \
     ctest --output-on-failure -j"$J" --timeout 600 "$@")
}

stage "release build and all tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j"$J"
run_ctest build || failed+=("tests")
if [ "${KUBRIX_TEST_SANITIZERS:-1}" = 0 ]; then
  [ ${#failed[@]} -eq 0 ] || exit 1
  exit 0
fi

# Sanitizer runs: every report aborts the process that met it (the trees are
# built with -fno-sanitize-recover), so it shows as a failed test.
SUPP="$PWD/tests"
stage "AddressSanitizer + UBSan build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DKUBRIX_SANITIZE=address,undefined -DKUBRIX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$J" --target kubrix_core_tests kubrix_gui_tests kubrix-cli
ASAN="halt_on_error=1:strict_string_checks=1:suppressions=$SUPP/asan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The core tests (and the kubrix-cli runs they make) are also checked for
# leaks. The GUI tests are not: the X, GL and D-Bus libraries keep blocks
# for the life of the process, and the GL driver is unloaded before the
# leak check, so its blocks cannot be told apart from ours by any frame.
# Tests that start MPI (the multigrid solver, a sweep across ranks) run
# without it: MPI stays up for the life of the process and its plug-ins are
# unloaded before the check, so their blocks cannot be told apart from ours
# either.
MPI_TESTS='^(FEASolvers\.|FEA\.IterativeSolve|Sweep\.ResultsDoNotDependOnTheNumberOfProcesses$)'
ASAN_OPTIONS="detect_leaks=1:$ASAN" LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0" \
  run_ctest build-asan -LE gui -E "$MPI_TESTS" || failed+=("AddressSanitizer/UBSan core tests")
ASAN_OPTIONS="detect_leaks=0:$ASAN" run_ctest build-asan -LE gui -R "$MPI_TESTS" \
  || failed+=("AddressSanitizer/UBSan MPI tests")
ASAN_OPTIONS="detect_leaks=0:$ASAN" run_ctest build-asan -L gui || failed+=("AddressSanitizer/UBSan GUI tests")
unset UBSAN_OPTIONS

stage "ThreadSanitizer build and threaded tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DKUBRIX_SANITIZE=thread -DKUBRIX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-tsan -j"$J" --target kubrix_core_tests kubrix_gui_tests kubrix-cli
# The runner, the FEA worker, the tensile test, the simulation display and
# loop, the thread pool and one-off parts, the threaded simulation step,
# marching cubes, STL loading and the recovery copy writer.
TSAN_OPTIONS="suppressions=$SUPP/tsan.supp:halt_on_error=1:exitcode=66:second_deadlock_stack=1" \
  run_ctest build-tsan -R '^(Thread|Parallel|FEA|FEAPanel|AnalysisWindow|Tensile|TensilePanel|TensileWindow|SimView|SimLoop|SimThreads|MarchingCubesThreads|Stl|Mesh|PhysicsWindow|Recovery)\.' \
  || failed+=("ThreadSanitizer tests")

stage "fuzzing every reader for 20 s"
./scripts/fuzz.sh 20 || failed+=("fuzzing")

stage "done"
if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
