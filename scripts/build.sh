#!/usr/bin/env bash
# Configures and builds the program and its tests in ./build (Release with debug info).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# The browser test's driver (playwright-core from tests/browser/package-lock.json; it drives Debian's
# chromium and downloads no browser).
if [ ! -f tests/browser/node_modules/playwright-core/package.json ]; then
  command -v npm >/dev/null 2>&1 || bash scripts/install_deps.sh npm
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
