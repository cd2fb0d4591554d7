#!/usr/bin/env bash
# Installs the Debian packages into a fresh Debian 12 chroot, as a line PC
# without a desktop would get them, and says what each install adds:
#
#   1. varnel-cli alone, without and then with its Recommends;
#   2. varnel (the windows) on top of varnel-cli, without and then with
#      Recommends;
#
# each as the number of packages apt adds (Varnel's own among them) and the
# sum of their installed sizes, and after each a purge of what was added
# (apt-get purge --autoremove) that must leave the chroot's packages as they
# were and no file of Varnel's.
# Run by hand as root (it needs debootstrap, which it installs when missing,
# and Debian's mirror), not by CI:
#
#   bash scripts/package.sh                    # the packages, in build-package/
#   bash scripts/chroot-install-check.sh [PACKAGE_DIR]
#
# VARNEL_CHROOT_DIR: where the chroot is made (default: a new directory
# under /var/tmp, removed at the end); VARNEL_CHROOT_MIRROR: the mirror
# (default: the first Debian URI apt is configured with);
# VARNEL_CHROOT_VARIANT: debootstrap's variant (default minbase, the
# smallest system apt runs on). Exit status 0 when every purge left the
# chroot as it was and varnel-cli added at most 10 packages, without and
# with Recommends (apt's default; libpq5 is only suggested).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
debs=$(cd "${1:-$root/build-package}" && pwd)
variant=${VARNEL_CHROOT_VARIANT:-minbase}

if [ "$(id -u)" -ne 0 ]; then
  echo "chroot-install-check: run as root (debootstrap and chroot need it)" >&2
  exit 2
fi
cli_deb=$(ls "$debs"/varnel-cli_*.deb 2>/dev/null | head -n 1)
window_deb=$(ls "$debs"/varnel_*.deb 2>/dev/null | head -n 1)
if [ -z "$cli_deb" ] || [ -z "$window_deb" ]; then
  echo "chroot-install-check: no varnel-cli_*.deb and varnel_*.deb in $debs (bash scripts/package.sh)" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  apt-get install -y debootstrap
fi
mirror=${VARNEL_CHROOT_MIRROR:-$( (grep -rhoE '^(URIs:|deb) +https?://[^ ]*/debian/?( |$)' \
  /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null || true) | head -n 1 | awk '{print $2}')}
mirror=${mirror:-http://deb.debian.org/debian}

made_here=0
if [ -n "${VARNEL_CHROOT_DIR:-}" ]; then
  chroot_dir=$VARNEL_CHROOT_DIR
  mkdir -p "$chroot_dir"
else
  chroot_dir=$(mktemp -d /var/tmp/varnel-chroot-XXXXXX)
  made_here=1
fi
cleanup() {
  umount "$chroot_dir/proc" 2>/dev/null || true
  if [ "$made_here" = 1 ]; then rm -rf --one-file-system "$chroot_dir"; fi
}
trap cleanup EXIT

echo "== debootstrap --variant=$variant bookworm $chroot_dir $mirror"
if [ ! -x "$chroot_dir/usr/bin/apt-get" ]; then
  debootstrap --variant="$variant" bookworm "$chroot_dir" "$mirror" >"$chroot_dir.debootstrap.log" 2>&1 ||
    { tail -n 20 "$chroot_dir.debootstrap.log" >&2; exit 1; }
  rm -f "$chroot_dir.debootstrap.log"
fi
mount -t proc proc "$chroot_dir/proc"
in_chroot() { chroot "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
in_chroot apt-get update -qq
mkdir -p "$chroot_dir/root/debs"
cp "$cli_deb" "$window_deb" "$chroot_dir/root/debs/"
cli_in=/root/debs/$(basename "$cli_deb")
window_in=/root/debs/$(basename "$window_deb")

# What the chroot holds: its packages with versions, and its files outside
# apt's and dpkg's own records, caches and logs.
packages() { in_chroot dpkg-query -W -f '${db:Status-Abbrev} ${binary:Package} ${Version}\n' |
  awk '$1 == "ii" {print $2, $3}' | sort; }
files() {
  (cd "$chroot_dir" && find . -xdev \( -path ./proc -o -path ./root/debs -o -path ./var/cache \
    -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log -o -path ./tmp \
    -o -path ./run -o -path ./etc/ld.so.cache -o -path ./var/cache/ldconfig \) -prune -o -print) | sort
}
# The packages of $2 not in $1 and the sum of their Installed-Size (KiB).
added() {
  comm -13 <(awk '{print $1}' "$1") <(awk '{print $1}' "$2")
}
installed_kib() {
  local sum=0 package size
  while IFS= read -r package; do
    size=$(in_chroot dpkg-query -W -f '${Installed-Size}' "$package")
    sum=$((sum + ${size:-0}))
  done
  echo "$sum"
}

work=$(mktemp -d)
packages >"$work/base.packages"
files >"$work/base.files"
echo "== the fresh chroot: $(wc -l <"$work/base.packages") packages"

status=0
report=()
# measure LABEL PACKAGES-BEFORE APT-ARGS...: installs, and reports what apt
# added to the packages listed in PACKAGES-BEFORE.
measure() {
  local label=$1 before=$2
  shift 2
  in_chroot apt-get install -y -q "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; echo "chroot-install-check: $label: apt-get install failed" >&2; exit 1; }
  packages >"$work/after.packages"
  added "$before" "$work/after.packages" >"$work/added"
  local count kib
  count=$(wc -l <"$work/added")
  kib=$(installed_kib <"$work/added")
  report+=("$(printf '%-44s %3d packages %8.1f MB' "$label" "$count" "$(awk -v k="$kib" 'BEGIN {print k / 1024}')")")
  echo "-- $label: $count packages, $kib KiB: $(tr '\n' ' ' <"$work/added")"
  last_count=$count
}
purge_to_base() {
  local label=$1
  mapfile -t extra < <(added "$work/base.packages" <(packages))
  if [ ${#extra[@]} -gt 0 ]; then
    in_chroot apt-get purge -y -q --autoremove "${extra[@]}" >"$work/apt.log" 2>&1 ||
      { cat "$work/apt.log" >&2; echo "chroot-install-check: $label: purge failed" >&2; exit 1; }
  fi
  if ! diff -u "$work/base.packages" <(packages) >"$work/diff"; then
    echo "chroot-install-check: after purging $label the packages differ:" >&2
    cat "$work/diff" >&2
    status=1
  fi
  # What Varnel's packages put there must be gone. Packages pulled in by
  # Recommends may leave what their purge keeps by design (systemd's
  # machine-id, the shadow backups its users leave): listed, not failed.
  files >"$work/now.files"
  local ours others
  ours=$(comm -3 "$work/base.files" "$work/now.files" | grep -i varnel || true)
  others=$(comm -3 "$work/base.files" "$work/now.files" | grep -vi varnel | sed 's/^\t/+ /' || true)
  if [ -n "$ours" ]; then
    echo "chroot-install-check: after purging $label, Varnel's files differ:" >&2
    echo "$ours" >&2
    status=1
  fi
  if [ -n "$others" ]; then
    echo "-- after purging $label, files the other packages left (none named varnel):"
    echo "$others"
  fi
  echo "-- purged $label: the packages are as they were, no file of Varnel's is left"
}

measure "varnel-cli, no Recommends" "$work/base.packages" --no-install-recommends "$cli_in"
[ "$last_count" -le 10 ] || { echo "chroot-install-check: varnel-cli added $last_count packages (> 10)" >&2; status=1; }
in_chroot varnel-cli --version >/dev/null || { echo "chroot-install-check: varnel-cli does not run" >&2; status=1; }
in_chroot varnel-devsim --version >/dev/null || { echo "chroot-install-check: varnel-devsim does not run" >&2; status=1; }
packages >"$work/cli.packages"
measure "varnel on top of it, no Recommends" "$work/cli.packages" --no-install-recommends "$window_in"
purge_to_base "varnel-cli and varnel"

measure "varnel-cli with Recommends" "$work/base.packages" "$cli_in"
[ "$last_count" -le 10 ] || { echo "chroot-install-check: varnel-cli with Recommends added $last_count packages (> 10)" >&2; status=1; }
packages >"$work/cli.packages"
measure "varnel on top of it, with Recommends" "$work/cli.packages" "$window_in"
purge_to_base "varnel-cli and varnel with Recommends"

echo "== Debian 12 ($variant) chroot of $(wc -l <"$work/base.packages") packages; apt adds:"
printf '%s\n' "${report[@]}"
rm -rf "$work"
exit "$status"
