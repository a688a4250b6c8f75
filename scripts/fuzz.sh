#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UBSan) in build-fuzz
# and runs each reader's target for SECONDS (default 60), seeded from the
# examples, the test fixtures and fuzz/seeds. Exits non-zero when any target
# finds a crash, a sanitizer report, a hang or runaway memory; the input is
# kept in build-fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-60}"
ROOT="$PWD"
B=build-fuzz
READERS=(kbx tsl fav bcx tsa palette stl_binary stl_ascii stress_strain)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUBRIX_BUILD_FUZZ=ON \
  -DKUBRIX_BUILD_TESTS=OFF -DKUBRIX_BUILD_BENCH=OFF -DKUBRIX_SANITIZE=address,undefined,fuzzer-no-link \
  "${launcher[@]}" >/dev/null
cmake --build "$B" -j"$(nproc)" --target "${READERS[@]/#/fuzz_}"

# Seeds: files of the reader's kind among the examples and test fixtures,
# plus the hand-made ones in fuzz/seeds/<reader>.
seed_patterns() {
  case "$1" in
    kbx) echo "*.kbx" ;;
    tsl) echo "*.tsl" ;;
    fav) echo "*.fav *.xml" ;;
    bcx) echo "*.bcx" ;;
    tsa) echo "*.tsa *.dazuv" ;;
    palette) echo "*.tsp *.pal" ;;
    stl_binary | stl_ascii) echo "*.stl" ;;
    stress_strain) echo "*.txt" ;;
  esac
}

failed=()
mkdir -p "$B/artifacts"
for r in "${READERS[@]}"; do
  corpus="$B/corpus/$r"
  seeds="$B/seeds/$r"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  for p in $(seed_patterns "$r"); do
    find examples tests/data -type f -name "$p" -size -64k -exec cp -t "$seeds" {} + 2>/dev/null || true
  done
  [ -d "fuzz/seeds/$r" ] && cp -t "$seeds" fuzz/seeds/"$r"/* 2>/dev/null || true
  dict=()
  case "$r" in stl_* | stress_strain) ;; *) dict=(-dict="$ROOT/fuzz/xml.dict") ;; esac
  echo "== fuzz_$r: ${SECONDS_PER_TARGET}s, $(ls "$seeds" | wc -l) seeds"
  # A private TMPDIR keeps the readers' scratch files apart from other runs.
  tmp="$(mktemp -d)"
  if ! TMPDIR="$tmp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$B/fuzz/fuzz_$r" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$B/artifacts/$r-" "${dict[@]}" \
       "$corpus" "$seeds" >"$B/fuzz_$r.log" 2>&1; then
    failed+=("$r")
    echo "!! fuzz_$r failed; see $B/fuzz_$r.log and $B/artifacts"
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$B/fuzz_$r.log" | head -n 20 || true
  else
    grep -E "stat::number_of_executed_units|cov:" "$B/fuzz_$r.log" | tail -n 2 || true
  fi
  rm -rf "$tmp"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: every target ran ${SECONDS_PER_TARGET}s without a finding"
