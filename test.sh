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
(cd build-test && ctest --output-on-failure -j2)

# About a minute of fuzzing of the expression layer where clang is present
# (QUORVANE_FUZZ_SECONDS changes it); an input that crashes fails the tests.
if command -v clang++ >/dev/null 2>&1; then
  env -u ASAN_OPTIONS ./scripts/fuzz.sh "${QUORVANE_FUZZ_SECONDS:-60}"
else
  echo "test.sh: clang++ not found: the fuzzer (scripts/fuzz.sh) is skipped" >&2
fi
