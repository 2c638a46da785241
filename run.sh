#!/usr/bin/env bash
# Sets up (Debian packages, Release build) and runs Quorvane.
#   ./run.sh            open the window (needs a display); without one, run the
#                       command-line front end on the default example
#   ./run.sh ARGS...    run quorvane-cli with these arguments
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build build

# Large allocations (the paving's tree of boxes) on transparent huge pages
# where the kernel offers them: far fewer page faults, about 10% off a long run.
# Heaps grown 16 MiB at a time: a certified run allocates and frees its tests'
# boxes all the time, and each new page costs a fault and its clearing (about
# 4% of the arm's certified command; the classic run does not change).
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216"

if [ $# -gt 0 ]; then
  exec ./build/cli/quorvane-cli "$@"
fi
if [ -x build/ui/quorvane ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/ui/quorvane
fi
if [ -x build/ui/quorvane ]; then
  echo "run.sh: no display (DISPLAY is not set), so the window cannot open." >&2
  echo "run.sh: running the command-line front end on the default example instead;" >&2
  echo "run.sh: images and LaTeX files go to ./out/" >&2
fi
mkdir -p out
exec ./build/cli/quorvane-cli run --out out --png-upper out/upper.png --png-lower out/lower.png
