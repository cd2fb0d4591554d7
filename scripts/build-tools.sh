# Sourced by the build scripts: the faster build tools where they are
# installed (scripts/install-deps.sh installs both). After
# `build_tool_args DIR`, the array build_tool_args holds the CMake arguments
# for the build directory DIR:
#   -G Ninja           for a directory not configured yet: Ninja keeps both
#                      cores busy across targets and starts faster than
#                      make's recursive makefiles. A directory configured
#                      before keeps its generator (CMake cannot switch it).
#   -DVARNEL_LINKER=   mold, else lld: every test program is linked once
#                      per build directory, and GNU ld spends most of such a
#                      link on the debug information.
# `build_tool_args DIR generator` gives the generator only (the Debian
# packages are linked by the distribution's own linker). Arguments given
# after these on the CMake line still win.
build_tool_args() {
  local dir=$1 only=${2:-}
  build_tool_args=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    build_tool_args+=(-G Ninja)
  fi
  if [ "$only" = generator ]; then return; fi
  if command -v mold >/dev/null; then
    build_tool_args+=(-DVARNEL_LINKER=mold)
  elif command -v ld.lld >/dev/null; then
    build_tool_args+=(-DVARNEL_LINKER=lld)
  fi
}
