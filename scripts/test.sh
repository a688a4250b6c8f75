#!/usr/bin/env bash
# Sets up, builds and runs every test. GUI tests run under xvfb-run, so no
# display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build
# A random first display number keeps concurrent runs on one machine apart;
# -noreset keeps the server from resetting whenever its last client leaves,
# which refused the connection of the next test process now and then.
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-noreset -screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 600
