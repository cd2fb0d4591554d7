#!/usr/bin/env bash
# Builds the Debian packages with CPack in build-package/ (or
# $VARNEL_PACKAGE_DIR):
#   varnel-cli_<version>_<arch>.deb              varnel-cli, varnel-devsim
#   varnel_<version>_<arch>.deb                  the windows
#   libvarnel-protocol1_<version>_<arch>.deb     the shared library
#   libvarnel-protocol-dev_<version>_<arch>.deb  header, .so, pkg-config, CMake
# prints each package's control members, its whole control file and its
# files, checks the pkg-config file's prefix and each package's Depends
# (nothing of the toolkit in varnel-cli, libpq recommended only, no library
# that none of the package's programs links), and runs lintian on them (as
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

# Depends: the command line holds nothing of the window's toolkit; libpq,
# loaded only when a journal server is used, is never required: suggested
# by the command line (a line PC with a local journal needs none of it),
# recommended by the window; the window comes on top of the command line of its own version.
field() { dpkg-deb --field "$1" "$2" | tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^$' || true; }
depends_fault() {
  echo "package: $(basename "$1"): $2" >&2
  status=1
}
cli=$(ls "$build"/varnel-cli_*.deb)
window=$(ls "$build"/varnel_*.deb)
version=$(dpkg-deb --field "$cli" Version)
if field "$cli" Depends | grep -Eiq '^(libqt|qt6|fonts-|libx|libgl|libegl|libxcb)'; then
  depends_fault "$cli" "Depends names the window's toolkit: $(field "$cli" Depends | tr '\n' ' ')"
fi
for deb in "$build"/*.deb; do
  if field "$deb" Depends | grep -q '^libpq5'; then
    depends_fault "$deb" "libpq5 is in Depends; it is loaded at run time, never required"
  fi
done
field "$cli" Suggests | grep -q '^libpq5' || depends_fault "$cli" "does not suggest libpq5"
if field "$cli" Recommends | grep -q '^libpq5'; then
  depends_fault "$cli" "recommends libpq5: apt would install it and its Kerberos, LDAP and SASL"
fi
field "$window" Recommends | grep -q '^libpq5' || depends_fault "$window" "does not recommend libpq5"
field "$window" Depends | grep -qxF "varnel-cli (= $version)" ||
  depends_fault "$window" "does not depend on varnel-cli (= $version)"

# A library in Depends is one that a program or library of the package links
# (its NEEDED entries, resolved to the packages on this machine), or one
# named here because it is loaded at run time and needed then: libsqlite3-0
# (journal/sqlite_calls.h) and libudev1 (serial/discovery/udev_calls.h),
# loaded on first use so that a read does not load them at start. libpq,
# also loaded at run time, is suggested or recommended only.
loaded_at_run_time=(libsqlite3-0 libudev1)
# A lib* package that holds no library but a file a program reads: named
# here with its package, which must depend on it, and it must ship no
# shared object. libjs-d3: d3, which varnel-cli report --format html
# inlines into its page.
read_at_run_time=(varnel-cli:libjs-d3)
for entry in "${read_at_run_time[@]}"; do
  package=${entry%%:*} name=${entry#*:}
  deb=$(ls "$build/${package}"_*.deb)
  field "$deb" Depends | grep -q "^$name\( \|$\)" ||
    depends_fault "$deb" "does not depend on $name, which it reads at run time"
  if dpkg-query -L "$name" 2>/dev/null | grep -q '\.so\(\.[0-9.]*\)\?$'; then
    depends_fault "$deb" "$name ships a shared library: name it as linked or loaded, not read"
  fi
done
linked_packages() {  # the packages whose libraries the ELF files of $1 need
  local tree
  tree=$(mktemp -d "${TMPDIR:-/tmp}/varnel-depends-XXXXXX")
  dpkg-deb --extract "$1" "$tree"
  find "$tree" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF"' _ {} \; -print |
    while IFS= read -r elf; do
      readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
    done | sort -u | while IFS= read -r soname; do
      dpkg-query -S "*/$soname" 2>/dev/null | sed 's/[:,].*//' || true
    done | sort -u
  rm -rf "$tree"
}
for deb in "$build"/*.deb; do
  linked=$(linked_packages "$deb")
  while IFS= read -r relation; do
    name=${relation%% *}
    case "$name" in lib*) ;; *) continue ;; esac
    [[ " ${loaded_at_run_time[*]} " == *" $name "* ]] && continue
    [[ " ${read_at_run_time[*]} " == *" $(dpkg-deb --field "$deb" Package):$name "* ]] && continue
    [ "$name" = libvarnel-protocol1 ] && [[ "$(basename "$deb")" == libvarnel-protocol-dev_* ]] && continue
    grep -qx "$name" <<<"$linked" ||
      depends_fault "$deb" "Depends on $name, which none of its programs links"
  done < <(field "$deb" Depends)
done
# What is loaded at run time and named by hand must still be named: the
# command line, which loads them, depends on each.
for name in "${loaded_at_run_time[@]}"; do
  field "$cli" Depends | grep -q "^$name\b" ||
    depends_fault "$cli" "does not depend on $name, which it loads at run time"
done
echo "-- Depends"
for deb in "$build"/*.deb; do
  echo "$(dpkg-deb --field "$deb" Package): Depends: $(dpkg-deb --field "$deb" Depends)"
  echo "$(dpkg-deb --field "$deb" Package): Recommends: $(dpkg-deb --field "$deb" Recommends)"
  echo "$(dpkg-deb --field "$deb" Package): Suggests: $(dpkg-deb --field "$deb" Suggests)"
done

if [ "$status" -ne 0 ]; then
  echo "package: lintian found errors or warnings, or a check failed" >&2
  exit 1
fi
echo "package: $(cd "$build" && ls ./*.deb | tr '\n' ' ')built, no lintian errors or warnings"
