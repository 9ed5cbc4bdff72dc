#!/bin/sh
# xlhost's own checks: an add-in that breaks Excel's rules once each must get one fault line
# for each, exit status 1, and its correct registration must still work.
#   host_checks.sh XLHOST FAULTY-ADDIN
set -u
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$1" "$2" "=Twice(21)" >"$out" 2>"$err"
status=$?
failures=0
expect() {
  grep -qF -e "$1" "$err" || { echo "FAIL: no fault line: $1"; failures=$((failures + 1)); }
}
expect "xlhost: add-in fault: xlfRegister refused: the type text \"B?\" holds '?', which is no type letter of the Excel 12 API (Thrice)"
expect "xlhost: add-in fault: xlfRegister refused: the add-in exports no procedure \"Missing\""
expect "xlhost: add-in fault: xlfRegister of Thrice: the type text \"BB\" declares 1 arguments but the argument text \"x,y\" names 2"
expect "xlhost: add-in fault: the add-in called Excel function 89, which this stand-in Excel does not provide"
expect "xlhost: add-in fault: 1 text(s) that Excel lent the add-in (xlGetName) never came back through xlFree"
expect "xlhost: add-in fault: the add-in never gave the status bar back (xlcMessage with FALSE)"
expect "xlhost: 6 faults of the add-in"
[ "$status" = 1 ] || { echo "FAIL: exit status $status, expected 1"; failures=$((failures + 1)); }
grep -qx '=Twice(21) -> 42' "$out" || { echo "FAIL: =Twice(21) was not evaluated"; failures=$((failures + 1)); }
grep -qx 'Status bar: busy' "$out" || { echo "FAIL: the status bar text was not shown"; failures=$((failures + 1)); }
[ "$failures" = 0 ] || { echo "standard error was:"; cat "$err"; exit 1; }
echo "all checks passed"
