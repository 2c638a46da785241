#!/usr/bin/env bash
# Sets up (Debian packages, a test build with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_SANITIZE=ON >/dev/null
cmake --build build-test
export ASAN_OPTIONS=detect_leaks=0
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure -j2
