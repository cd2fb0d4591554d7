#!/usr/bin/env bash
# Builds the Debian packages with CPack in build-package/ (or
# $VARNEL_PACKAGE_DIR):
#   varnel_<version>_<arch>.deb                  the programs
#   libvarnel-protocol1_<version>_<arch>.deb     the shared library
#   libvarnel-protocol-dev_<version>_<arch>.deb  header, .so, pkg-config, CMake
# prints each package's control members, its whole control file and its
# files, checks the pkg-config file's prefix, and runs lintian on them (as
# the user nobody when run as root: lintian unpacks what it is given and
# needs no privilege). Any lintian error or warning fails. The packages
# install under /usr. Extra arguments go to the CMake configuration.
# Compiles through ccache when it is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_PACKAGE_DIR:-$root/build-package}
jobs=${VARNEL_JOBS:-$(nproc)}
source "$root/scripts/ccache-env.sh"
source "$root/scripts/build-tools.sh"
build_tool_args "$build" generator

# Debian's compiler and linker flags, hardening included, as a package
# build uses them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DVARNEL_BUILD_TESTS=OFF -DVARNEL_BUILD_BENCH=OFF "${ccache_args[@]}" "${build_tool_args[@]}" \
  "$@" >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

# Lintian as an ordinary user where there is one: a copy of the packages
# that user may read, in a directory of its own.
lintian_as_user() {
  if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
    lintian "$@"
    return
  fi
  local copy status=0
  copy=$(mktemp -d "${TMPDIR:-/tmp}/varnel-lintian-XXXXXX")
  chmod 755 "$copy"
  local args=() arg
  for arg in "$@"; do
    if [ -f "$arg" ]; then
      install -m 644 "$arg" "$copy/"
      args+=("$copy/$(basename "$arg")")
    else
      args+=("$arg")
    fi
  done
  setpriv --reuid=nobody --regid=nogroup --init-groups --reset-env \
    env HOME="$copy" TMPDIR=/tmp lintian "${args[@]}" || status=$?
  rm -rf "$copy"
  return "$status"
}

status=0
for deb in "$build"/*.deb; do
  echo "== $(basename "$deb")"
  echo "-- control members: $(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' |
    grep -v '^$' | tr '\n' ' ')"
  echo "-- control"
  dpkg-deb --field "$deb"
  echo "-- files"
  dpkg-deb --contents "$deb"
  echo "-- lintian $(basename "$deb")"
  # Exit status 2 and above: lintian itself failed; 1: an error or a
  # warning was found.
  lintian_as_user --fail-on error,warning --display-info "$deb" || status=1
done

# Under /usr the pkg-config file names its prefix as it is.
dev=$(ls "$build"/libvarnel-protocol-dev_*.deb)
pc_prefix=$(dpkg-deb --fsys-tarfile "$dev" | tar -xO --wildcards '*/pkgconfig/varnel-protocol.pc' |
  sed -n 's/^prefix=//p')
if [ "$pc_prefix" != /usr ]; then
  echo "package: varnel-protocol.pc says prefix=$pc_prefix, not /usr" >&2
  status=1
fi

if [ "$status" -ne 0 ]; then
  echo "package: lintian found errors or warnings, or a check failed" >&2
  exit 1
fi
echo "package: $(cd "$build" && ls ./*.deb | tr '\n' ' ')built, no lintian errors or warnings"
