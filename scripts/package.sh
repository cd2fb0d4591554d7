#!/usr/bin/env bash
# Builds the Debian packages varnel_<version>_<arch>.deb and
# varnel-dev_<version>_<arch>.deb with CPack in build-package/ (or
# $VARNEL_PACKAGE_DIR), runs lintian on them (any error fails) and lists
# their files. The packages install under /usr. Extra arguments go to the
# CMake configuration. Compiles through ccache when it is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNEL_PACKAGE_DIR:-$root/build-package}
jobs=${VARNEL_JOBS:-$(nproc)}
source "$root/scripts/ccache-env.sh"

# Debian's compiler and linker flags, hardening included, as a package
# build uses them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DVARNEL_BUILD_TESTS=OFF -DVARNEL_BUILD_BENCH=OFF "${ccache_args[@]}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

status=0
for deb in "$build"/*.deb; do
  echo "== $(basename "$deb")"
  dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
  dpkg-deb --contents "$deb"
  echo "-- lintian $(basename "$deb")"
  # Exit status 2 and above: lintian itself failed; 1: an error was found.
  lintian --fail-on error --display-info "$deb" || status=1
done
if [ "$status" -ne 0 ]; then
  echo "package: lintian found errors" >&2
  exit 1
fi
echo "package: $(cd "$build" && ls ./*.deb | tr '\n' ' ')built, no lintian errors"
