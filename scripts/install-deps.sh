#!/usr/bin/env bash
# Installs every Debian package Varnel needs to build, test and run.
# Idempotent: packages already present are left alone, and apt is only
# asked when something is missing. Run as root on Debian 12.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  # The compiler cache every build goes through (scripts/ccache-env.sh),
  # and the faster generator and linker the build scripts take
  # (scripts/build-tools.sh).
  ccache ninja-build mold
  qt6-base-dev libgl-dev libxcb1-dev
  # The window reads the font configuration ahead, beside the toolkit's
  # start (app/font_config_warm_up.h); libfontconfig1 comes with Qt anyway.
  libfontconfig-dev
  libudev-dev
  # The journal: SQLite on every station, libpq for a line's server, and a
  # PostgreSQL server that the journal tests start in a temporary directory.
  libsqlite3-dev libpq-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  # Description files are JSON, read with nlohmann-json (header-only, so
  # nothing at run time); the shipped one is checked against its JSON
  # Schema with python3-jsonschema in the tests.
  nlohmann-json3-dev python3-jsonschema
  fonts-wqy-microhei
  # varnel-cli report --format html inlines d3 (version 3) from libjs-d3
  # into its page (a run-time dependency of varnel-cli too); the page's
  # test loads it in headless chromium, driven over its DevTools pipe by
  # the system's python3.
  libjs-d3 chromium python3
  # The message catalogs (msgfmt, xgettext, msgcmp), the locale sources the
  # language tests generate their locales from (localedef, no root), and
  # Qt's own translations for the standard buttons.
  gettext locales qt6-translations-l10n
  xvfb xauth
  # The screenshots in docs/ (scripts/screenshot-station.sh): xwd takes the
  # Xvfb screen, ImageMagick makes it a PNG.
  x11-apps imagemagick
  # The install check and the Debian package: desktop entry and metainfo
  # validators, man page rendering, ELF tools, dpkg-shlibdeps, lintian.
  desktop-file-utils appstream man-db groff-base file binutils dpkg-dev lintian
  # Clang with libFuzzer and the checkers' run-time: the fuzz harnesses
  # that scripts/test.sh runs (gcc has no libFuzzer).
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run this script as root (or install them with sudo apt-get install)" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
