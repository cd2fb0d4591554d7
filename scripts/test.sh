#!/usr/bin/env bash
# The whole test suite from a fresh machine: installs what is missing,
# builds, runs every test with CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${VARNEL_JOBS:-$(nproc)}" --timeout 300
