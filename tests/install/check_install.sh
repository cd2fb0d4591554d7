#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR under the prefix /opt/varnel and
# checks the installed tree: programs, library with its SONAME, header,
# pkg-config and CMake files, desktop entry, metainfo, icons, man pages,
# completion and licence; then runs the installed programs from there (the
# simulated device answering varnel-cli) and builds a program against the
# installed library.
#
#   check_install.sh BUILD_DIR CMAKE CXX NM EXPECT_WINDOW(0|1)
set -euo pipefail

build=$1 cmake=$2 cxx=$3 nm=$4 expect_window=$5
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/varnel-install-XXXXXX")
devsim_pid=""
cleanup() {
  if [ -n "$devsim_pid" ] && kill -0 "$devsim_pid" 2>/dev/null; then
    kill -TERM "$devsim_pid" 2>/dev/null || true
    wait "$devsim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

prefix=/opt/varnel
dest=$work/dest
root=$dest$prefix

DESTDIR=$dest "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
pass "cmake --install with DESTDIR into $prefix"

# --- the tree ---------------------------------------------------------------
programs=(varnel-cli varnel-devsim)
[ "$expect_window" = 1 ] && programs=(varnel "${programs[@]}")
for p in "${programs[@]}"; do
  check "bin/$p is an executable" test -x "$root/bin/$p"
done

lib=$(find "$root" -name 'libvarnel-protocol.so.1' -print -quit)
if [ -z "$lib" ]; then
  fail "libvarnel-protocol.so.1 installed"
  libdir=$root/lib
else
  libdir=$(dirname "$lib")
  pass "library in ${libdir#"$root"/}"
  soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
  check "SONAME is libvarnel-protocol.so.1 (got '$soname')" test "$soname" = libvarnel-protocol.so.1
  check "libvarnel-protocol.so links to the SONAME" \
    test "$(readlink -f "$libdir/libvarnel-protocol.so")" = "$(readlink -f "$lib")"
  real=$(readlink -f "$lib")
  check "library file is versioned ($(basename "$real"))" \
    test "$(basename "$real")" != libvarnel-protocol.so.1
  check "library file is not executable" test "$(stat -c %a "$real")" = 644
  check "installed library exports exactly the thirteen names" \
    "$cmake" -DNM="$nm" -DBINARY="$lib" -P "$source_root/tests/protocol/check_exports.cmake"
fi

header=$root/include/varnel/protocol.h
check "header include/varnel/protocol.h" test -f "$header"
# The installed header declares what the library exports and nothing else.
undeclared=$(grep -E '^[^/#[:space:]].*\(' "$header" | grep -v VARNEL_PROTOCOL_API || true)
check "every function the header declares is exported${undeclared:+: $undeclared}" \
  test -z "$undeclared"
check "the header does not declare BuildFrameFromHex" bash -c "! grep -q BuildFrameFromHex '$header'"
pc=$libdir/pkgconfig/varnel-protocol.pc
check "pkg-config file" test -f "$pc"
check "CMake package config" test -f "$libdir/cmake/VarnelProtocol/VarnelProtocolConfig.cmake"
check "default profile in share/varnel" test -f "$root/share/varnel/default.profile"
check "description format's schema in share/varnel" \
  test -f "$root/share/varnel/description.schema.json"
check "simulated device's description in share/varnel/descriptions" \
  test -f "$root/share/varnel/descriptions/varnel-rtu-01.json"

desktop=$root/share/applications/varnel.desktop
check "desktop entry passes desktop-file-validate" desktop-file-validate "$desktop"
check "desktop entry has a Chinese name" grep -q '^Name\[zh_CN\]=' "$desktop"
metainfo=$(find "$root/share/metainfo" -name '*.metainfo.xml' -print -quit 2>/dev/null || true)
if [ -n "$metainfo" ]; then
  check "metainfo passes appstreamcli validate --no-net" \
    appstreamcli validate --no-net --no-color "$metainfo"
  check "metainfo names the MIT licence" grep -q '<project_license>MIT</project_license>' "$metainfo"
  check "metainfo refers to a screenshot" grep -q '<image>https://' "$metainfo"
else
  fail "metainfo installed"
fi

for size in 16 22 24 32 48 64 128 256; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/varnel.png
  check "icon ${size}x${size} is a ${size}x${size} PNG" \
    bash -c "file -b '$png' | grep -q 'PNG image data, $size x $size'"
done
check "scalable icon" test -f "$root/share/icons/hicolor/scalable/apps/varnel.svg"

for page in varnel varnel-cli varnel-devsim; do
  man_file=$root/share/man/man1/$page.1.gz
  if [ -f "$man_file" ]; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_file" 2>&1 >/dev/null || echo "man failed")
    check "man page $page(1) renders without warnings${warnings:+: $warnings}" test -z "$warnings"
    check "man page $page(1) has NAME and SYNOPSIS" \
      bash -c "LC_ALL=C.UTF-8 man -l '$man_file' 2>/dev/null | grep -q '^SYNOPSIS' && \
               LC_ALL=C.UTF-8 man -l '$man_file' 2>/dev/null | grep -q '^NAME'"
  else
    fail "man page $page.1.gz installed"
  fi
done

completion=$root/share/bash-completion/completions/varnel-cli
check "bash completion registers varnel-cli" \
  bash -c "source '$completion' && complete -p varnel-cli >/dev/null"

for doc in varnel varnel-cli libvarnel-protocol1 libvarnel-protocol-dev; do
  check "share/doc/$doc/copyright holds the MIT licence" \
    grep -q 'Permission is hereby granted, free of charge' "$root/share/doc/$doc/copyright"
  check "share/doc/$doc/changelog.gz" test -f "$root/share/doc/$doc/changelog.gz"
done

# Nothing installed refers to the build tree: text files as they are,
# programs and libraries without their debugging sections.
if grep -rIlF "$build" "$root" >"$work/mentions" 2>/dev/null; then
  fail "files naming the build tree: $(tr '\n' ' ' <"$work/mentions")"
else
  pass "no text file names the build tree"
fi
while IFS= read -r elf; do
  strip -o "$work/stripped" "$elf"
  if grep -qF "$build" "$work/stripped"; then fail "$elf names the build tree"; fi
  if readelf -d "$elf" | grep -Eq 'R(UN)?PATH'; then fail "$elf has an RPATH"; fi
done < <(find "$root" -type f \( -path '*/bin/*' -o -name '*.so*' \))
pass "programs and library carry no build-tree path or RPATH"

# --- the installed programs -------------------------------------------------
export HOME=$work/home XDG_CONFIG_HOME=$work/config
unset XDG_DOCUMENTS_DIR
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME"

help=$("$root/bin/varnel-cli" --help) && status=0 || status=$?
check "installed varnel-cli --help exits with 0" test "$status" = 0
check "installed varnel-cli --help prints the usage" grep -q '^Usage: varnel-cli' <<<"$help"

# The English catalog is installed, and the installed program finds it from
# its own directory (VARNEL_LANG=en needs no generated locale).
check "English catalog in share/locale" test -f "$root/share/locale/en/LC_MESSAGES/varnel.mo"
missing_file=$(LC_ALL=C.UTF-8 LANGUAGE= VARNEL_LANG= "$root/bin/varnel-cli" import COM57 "$work/no-such.ini" 2>&1 >/dev/null || true)
check "installed varnel-cli speaks Chinese in the C locale" \
  grep -qx '参数文件不存在' <<<"$missing_file"
missing_file=$(VARNEL_LANG=en "$root/bin/varnel-cli" import COM57 "$work/no-such.ini" 2>&1 >/dev/null || true)
check "installed varnel-cli speaks English with VARNEL_LANG=en" \
  grep -qx 'The parameter file does not exist' <<<"$missing_file"

# The installed profile gets one more parameter, so the read shows that the
# device loaded the profile of the installed tree.
printf 'installcheck 3 4 0a0b0c0d\n' >>"$root/share/varnel/default.profile"
com=57
"$root/bin/varnel-devsim" --com "$com" --fresh >"$work/devsim.out" 2>"$work/devsim.err" &
devsim_pid=$!
ready=0
for _ in $(seq 600); do  # at most 60 s on a loaded machine
  if grep -q "^varnel-devsim ready: COM$com " "$work/devsim.out"; then ready=1; break; fi
  kill -0 "$devsim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$ready" = 1 ]; then
  pass "installed varnel-devsim is ready as COM$com"
  check "installed varnel-devsim uses the installed default profile" \
    grep -qF "profile $root/share/varnel/default.profile" "$work/devsim.err"

  "$root/bin/varnel-cli" --timeout 30 read "COM$com" >"$work/read.out" 2>"$work/read.err" &&
    status=0 || status=$?
  check "installed varnel-cli read COM$com exits with 0" test "$status" = 0
  # The installed description of the simulated device applies to it, so
  # the read has its sixth column, the typed value (empty for a parameter
  # the description does not know).
  check "the read shows the installed profile's parameter" \
    grep -qP '^installcheck\t3\t4\t0a0b0c0d\t\t$' "$work/read.out"
  check "installed varnel-cli reads values with the installed description" \
    grep -qP '^baud\t3\t4\t0001c200\t\t115200 bd$' "$work/read.out"

  # The completion offers the commands and, after one, the ports present.
  complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _varnel_cli
             echo "${COMPREPLY[*]}"' _ "$completion" "$@"
  }
  check "completion completes 'rea' to read" test "$(complete_words varnel-cli rea)" = read
  offered=$(complete_words "$root/bin/varnel-cli" read "COM")
  check "completion offers the device's port COM$com (got '$offered')" grep -qw "COM$com" <<<"$offered"

  # Installed, the default export goes to the documents directory.
  exported=$("$root/bin/varnel-cli" --timeout 30 export "COM$com" 2>"$work/export.err") &&
    status=0 || status=$?
  check "installed varnel-cli export COM$com exits with 0" test "$status" = 0
  check "the default export is in the documents directory (got '$exported')" \
    test "$exported" = "$HOME/Documents/param.ini"
  check "the exported file holds the device's values" \
    grep -q '^installcheck=0a0b0c0d' "$HOME/Documents/param.ini"
  check "nothing was written beside the installed program" test ! -e "$root/bin/param.ini"
else
  fail "installed varnel-devsim did not become ready: $(cat "$work/devsim.err")"
fi

# --- the command line's component alone (package varnel-cli) ----------------
# It holds the programs without a window, and nothing of the window's.
cli_dest=$work/cli-dest
DESTDIR=$cli_dest "$cmake" --install "$build" --prefix "$prefix" --component cli >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install --component cli"; }
cli_root=$cli_dest$prefix
for f in bin/varnel-cli bin/varnel-devsim share/varnel/default.profile \
  share/man/man1/varnel-cli.1.gz share/man/man1/varnel-devsim.1.gz \
  share/bash-completion/completions/varnel-cli share/locale/en/LC_MESSAGES/varnel.mo \
  share/doc/varnel-cli/copyright share/doc/varnel-cli/examples/99-varnel-modemmanager.rules; do
  check "component cli holds $f" test -e "$cli_root/$f"
done
for f in bin/varnel share/applications share/metainfo share/icons share/man/man1/varnel.1.gz; do
  check "component cli leaves out $f" test ! -e "$cli_root/$f"
done
check "varnel-cli of component cli alone runs" "$cli_root/bin/varnel-cli" --version

# --- a program built against the installed library --------------------------
# A build with run-time checkers (address, thread, behaviour) installs a
# library that needs them: the program is built with the same checkers.
checkers=()
if [ -n "$lib" ]; then
  undefined=$("$nm" -D --undefined-only "$lib" 2>/dev/null || true)
  grep -q '__asan_' <<<"$undefined" && checkers+=(-fsanitize=address)
  grep -q '__tsan_' <<<"$undefined" && checkers+=(-fsanitize=thread)
  grep -q '__ubsan_' <<<"$undefined" && checkers+=(-fsanitize=undefined)
fi
[ ${#checkers[@]} -gt 0 ] && echo "note: the library carries run-time checkers: ${checkers[*]}"

export PKG_CONFIG_PATH=$libdir/pkgconfig
version=$(pkg-config --modversion varnel-protocol 2>&1) || true
check "pkg-config knows varnel-protocol ($version)" test -n "$version"
# shellcheck disable=SC2046
if "$cxx" -std=c++20 "${checkers[@]}" -o "$work/use_protocol" "$here/use_protocol.cpp" \
  $(pkg-config --cflags --libs varnel-protocol) 2>"$work/compile.err"; then
  pass "compiled against the installed library through pkg-config"
  check "the program runs with the installed library" \
    env LD_LIBRARY_PATH="$libdir" "$work/use_protocol"
else
  fail "compile through pkg-config: $(cat "$work/compile.err")"
fi

if "$cmake" -S "$here/consumer" -B "$work/consumer" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$root" -DCMAKE_CXX_FLAGS="${checkers[*]}" >"$work/consumer.log" 2>&1 &&
  "$cmake" --build "$work/consumer" >>"$work/consumer.log" 2>&1; then
  pass "built with find_package(VarnelProtocol) and Varnel::protocol"
  check "that program runs" "$work/consumer/use_protocol"
else
  fail "CMake package build: $(cat "$work/consumer.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
