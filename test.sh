#!/usr/bin/env bash
# Sets up (Debian packages, a test build with AddressSanitizer and
# UndefinedBehaviorSanitizer, the solver's tests with ThreadSanitizer) and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The layout's rules: no include cycle, no include from a front end outside it,
# no folder of more than twenty source files.
python3 scripts/check_layout.py
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_SANITIZE=ON >/dev/null
cmake --build build-test
export ASAN_OPTIONS=detect_leaks=0
export QT_QPA_PLATFORM=offscreen
(cd build-test && ctest --output-on-failure -j2)

# The solver's and the image map's tests once more under ThreadSanitizer where
# clang is present: a paving's threads share one tree of nodes, an image
# map's one tree of candidates, and a race there changes results only now and
# then; ThreadSanitizer reports it on any run that has it.
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DQUORVANE_TESTS=ON >/dev/null
  cmake --build build-tsan --target test_solver test_image
  # With address randomization off (setarch -R): ThreadSanitizer cannot lay
  # out its memory on kernels that randomize more bits than it expects.
  for t in test_solver test_image; do
    env -u ASAN_OPTIONS TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R build-tsan/tests/$t --gtest_brief=1
  done
else
  echo "test.sh: clang++ not found: the solver's and the image map's tests under ThreadSanitizer are skipped" >&2
fi

# About a minute of fuzzing of the expression layer where clang is present
# (QUORVANE_FUZZ_SECONDS changes it); an input that crashes fails the tests.
if command -v clang++ >/dev/null 2>&1; then
  env -u ASAN_OPTIONS ./scripts/fuzz.sh "${QUORVANE_FUZZ_SECONDS:-60}"
else
  echo "test.sh: clang++ not found: the fuzzer (scripts/fuzz.sh) is skipped" >&2
fi
