#!/bin/sh
# check_excel_examples.sh <xlhost> <add-in> <text>...
#
# The worksheet examples that the texts for users show, a formula and the value a cell shows
# for it (a line "=Name(...)   value", the value a number), evaluated by xlhost through the
# add-in: each cell must show what the text says. The texts are the README's quick start, the
# Excel guide and the zip's README.txt.
set -eu
xlhost="$1" addin="$2"
shift 2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*"; exit 1; }

for text in "$@"; do
  sed -n 's/^ *\(=[A-Za-z][A-Za-z.]*(.*)\)  *\(-\{0,1\}[0-9][0-9.E+-]*\)$/\1 -> \2/p' "$text" >"$work/expected.txt"
  [ -s "$work/expected.txt" ] || fail "$text shows no worksheet example"
  sed 's/ -> [^ ]*$//' "$work/expected.txt" >"$work/formulas.txt"
  "$xlhost" "$addin" --formulas "$work/formulas.txt" 2>"$work/errors.txt" | grep ' -> ' >"$work/got.txt" \
    || { cat "$work/errors.txt"; fail "xlhost could not evaluate the examples of $text"; }
  diff -u "$work/expected.txt" "$work/got.txt" || fail "the cells show other values than $text says (+ lines)"
  echo "$text: $(wc -l <"$work/expected.txt") examples, each cell as the text shows it"
done
