#!/usr/bin/env bash
# The main job from a fresh machine: installs what is missing and builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
