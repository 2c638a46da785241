#!/usr/bin/env bash
# Installs the Debian packages that building, testing and looking at Quorvane need.
# Idempotent: does nothing when everything is present; runs apt-get update only when
# something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core
  python3  # scripts/check_layout.py
  libmpfr-dev  # the rigorous arithmetic's tests check it against MPFR
  libflint-arb-dev  # the certificate checker's ball arithmetic (arb.h, -lflint-arb)
)

# The fuzzer (scripts/fuzz.sh) is built only where clang is present; its
# libFuzzer runtime ships apart from the compiler, as libclang-rt-N-dev for
# clang N.
if command -v clang++ >/dev/null 2>&1; then
  clang_major="$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)"
  if [ -n "$clang_major" ]; then packages+=("libclang-rt-${clang_major}-dev"); fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo_cmd=()
elif command -v sudo >/dev/null 2>&1; then
  sudo_cmd=(sudo)
else
  echo "install-deps: not root and no sudo; run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
