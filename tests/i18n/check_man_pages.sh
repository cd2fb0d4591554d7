#!/usr/bin/env bash
# The man pages quote the program's Chinese messages as
# \*[Zh "source text" "English text"]. Under a C locale (an ASCII terminal)
# man shows the English alone, so nothing of a quote is lost: no warning of
# a character the output cannot show, no empty quotes. And the English
# beside a source text that is in the catalog is the catalog's own.
#
#   check_man_pages.sh PO_FILE PAGE...
set -uo pipefail
po=$1
shift
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for page in "$@"; do
  name=$(basename "$page")
  warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$name under LC_ALL=C: $warnings"
  shown=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null)
  if grep -q '""' <<<"$shown"; then
    fail "$name under LC_ALL=C shows empty quotes: $(grep '""' <<<"$shown" | head -n 3)"
  fi
  if LC_ALL=C grep -q -P '[^\x00-\x7f]' <<<"$shown"; then
    fail "$name under LC_ALL=C shows characters outside ASCII"
  fi
  # Every quoted source text that is a catalog message id: its English.
  checked=0
  while IFS= read -r pair; do
    source=$(sed -E 's/^\\\*\[Zh "([^"]*)" "([^"]*)"\]$/\1/' <<<"$pair")
    english=$(sed -E 's/^\\\*\[Zh "([^"]*)" "([^"]*)"\]$/\2/' <<<"$pair")
    # From the page's escapes to the catalog's: \- is -, \(dq is \".
    to_po() { sed -e 's/\\-/-/g' -e 's/\\(dq/\\"/g'; }
    source=$(to_po <<<"$source")
    english=$(to_po <<<"$english")
    translation=$(grep -A1 -Fx "msgid \"$source\"" "$po" | sed -n 's/^msgstr "\(.*\)"$/\1/p')
    [ -n "$translation" ] || continue
    checked=$((checked + 1))
    [ "$translation" = "$english" ] ||
      fail "$name: \"$source\" is \"$translation\" in the catalog, \"$english\" on the page"
  done < <(grep -oP '\\\*\[Zh "[^"]*" "[^"]*"\]' "$page")
  echo "$name: $checked quoted messages match the catalog"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
