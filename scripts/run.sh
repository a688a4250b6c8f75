#!/usr/bin/env bash
# Sets up, builds and launches the desktop application.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kubrix
exec ./build/kubrix
