#!/usr/bin/env bash
# Configures and builds Varnel into build/ (or $VARNEL_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_BUILD_DIR:-$root/build}
jobs=${VARNEL_JOBS:-$(nproc)}
source "$root/scripts/ccache-env.sh"
source "$root/scripts/build-tools.sh"
build_tool_args "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ccache_args[@]}" \
  "${build_tool_args[@]}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
