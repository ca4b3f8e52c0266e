#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest, ending with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
ctest --output-on-failure -j2 --timeout 300
