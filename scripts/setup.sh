#!/usr/bin/env bash
# Installs everything VARNOK needs to build, run and test on a Debian 12 machine.
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build make pkg-config
  g++ googletest libgtest-dev libgmock-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libboost1.81-dev
  wine wine64 xvfb xdotool x11-utils imagemagick fonts-nanum
  librsvg2-bin icoutils zip curl iproute2
  nsis python3
  clang libclang-rt-14-dev
  # clang checks the Windows build's locks against the MinGW-w64 headers (win-lock-check.py)
  mingw-w64-x86-64-dev
)
# Headless Chromium for the admin page's browser tests (driven by playwright-core from npm).
packages+=(chromium)
# Node.js and npm: use the machine's own when present (some images ship a Node.js build
# that bundles npm and conflicts with Debian's npm package).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# The MinGW compilers must use the posix thread model (std::thread, std::mutex).
for tool in x86_64-w64-mingw32-gcc x86_64-w64-mingw32-g++; do
  if [ -e "/usr/bin/$tool-posix" ] && [ "$(readlink -f "/usr/bin/$tool")" != "$(readlink -f "/usr/bin/$tool-posix")" ]; then
    ${SUDO:-} update-alternatives --set "$tool" "/usr/bin/$tool-posix" >/dev/null 2>&1 || true
  fi
done

# Front-end files for the admin page come from the npm registry, pinned by package-lock.json.
if [ -f package.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    npm ci --no-audit --no-fund --loglevel=error </dev/null
  fi
fi
echo "setup: ready"
