#!/usr/bin/env bash
# Builds the libFuzzer harness of the expression layer (fuzz/) with clang++ and
# runs it for SECONDS (default 60), at low priority and on one core.
#   scripts/fuzz.sh             one minute
#   scripts/fuzz.sh 3600        an hour
# New inputs go to build-fuzz/corpus (kept between runs, seeded from
# fuzz/corpus); an input that makes it fail is saved in build-fuzz/crashes/ and
# the script exits non-zero. Without clang++ nothing is built and the script
# says so (exit 2).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz.sh: SECONDS must be a positive whole number of seconds (got \"$seconds\")" >&2
  exit 2
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ not found, so the fuzzer cannot be built; install clang (Debian: apt-get install clang)" >&2
  exit 2
fi

# libFuzzer's runtime ships apart from the compiler on Debian.
probe_dir="$(mktemp -d)"
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe_dir/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe_dir/probe.cpp" -o "$probe_dir/probe" >/dev/null 2>&1; then
  version="$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)"
  echo "fuzz.sh: clang++ cannot link libFuzzer (-fsanitize=fuzzer); install its runtime:" >&2
  echo "  apt-get install libclang-rt-${version:-N}-dev   (scripts/install-deps.sh does it when clang is present)" >&2
  exit 2
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Only the expression layer is fuzzed: no Qt, tests or benchmarks in this build.
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_FUZZ=ON \
  -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON "${launcher[@]}" >/dev/null 2>&1 ||
  { echo "fuzz.sh: configuring build-fuzz failed; run the cmake line of scripts/fuzz.sh by hand to see why" >&2; exit 2; }
nice cmake --build build-fuzz --target fuzz_expression

mkdir -p build-fuzz/corpus build-fuzz/crashes
echo "fuzz.sh: fuzzing the expression layer for ${seconds} s" >&2
nice -n 15 build-fuzz/fuzz/fuzz_expression \
  -max_total_time="$seconds" -max_len=4096 -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
  -dict=fuzz/expression.dict -artifact_prefix=build-fuzz/crashes/ \
  build-fuzz/corpus fuzz/corpus
