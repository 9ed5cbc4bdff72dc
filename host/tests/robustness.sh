#!/bin/sh
# xlhost against hostile input and failing output, with the real add-in:
#   bounded memory  each input of the probe refused cleanly under a 384 MB address-space limit
#                   (ulimit -v): /dev/zero, 3 MB of line breaks from a file and from a pipe; a
#                   216,385-byte sheet whose values, padded as Excel pads them, are 1.6 GB,
#                   written within the limit; and a sheet of 63 million cells, which needs more
#                   than the limit, gives one line and exit status 4, as does a formula that
#                   spills 4 million values once the add-in is open, which is closed first
#   atomic --out    the previous file untouched when the write fails past a file size limit
#                   (ulimit -f, SIGXFSZ ignored: status 3), when SIGXFSZ ends the run, and when
#                   the folder is missing; no temporary file left; replaced when all went well
#   write errors    standard output to /dev/full or closed: status 3 and the system's reason
#   lines           one line of output per --formulas line whatever it holds (a NUL refused)
#   texts           a byte order mark read and written back, a refused 10 MB formula quoted
#                   short, a device given as the add-in
#   robustness.sh WORK XLHOST ADDIN
set -u
work=$1 xlhost=$2 addin=$3
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# run NAME [ULIMIT-OPTIONS] -- XLHOST-ARGUMENTS...: standard output to NAME.out (unless
# $stdout names another place), standard error to NAME.err, status in $status.
stdout=""
run() {
  name=$1
  shift
  limits=""
  while [ "$1" != "--" ]; do
    limits="$limits $1"
    shift
  done
  shift
  (
    [ -n "$limits" ] && ulimit $limits
    exec "$xlhost" "$@"
  ) >"${stdout:-$work/$name.out}" 2>"$work/$name.err"
  status=$?
}
expect_status() {  # NAME EXPECTED
  [ "$status" = "$2" ] || fail "$1: exit status $status, expected $2: $(head -c 400 "$work/$1.err")"
}
expect_error() {  # NAME TEXT: a line of standard error holds TEXT
  grep -qF -e "$2" "$work/$1.err" || fail "$1: standard error lacks \"$2\": $(head -c 400 "$work/$1.err")"
}

# Bounded memory ------------------------------------------------------------------------------
memory="-v 393216"  # KiB: 384 MB of address space
run zero $memory -- --sheet /dev/zero "$addin"
expect_status zero 2
expect_error zero "/dev/zero holds more than the 134217728 bytes that xlhost reads"
head -c 3145728 /dev/zero | tr '\0' '\n' >"$work/newlines.csv"
run newlines $memory -- --sheet "$work/newlines.csv" "$addin"
expect_status newlines 2
expect_error newlines "the sheet has more than 1048576 rows"
mkfifo "$work/pipe"
cat "$work/newlines.csv" >"$work/pipe" &
run newlines-pipe $memory -- --sheet - "$addin" <"$work/pipe"
expect_status newlines-pipe 2
expect_error newlines-pipe "the sheet has more than 1048576 rows"
wait
# One row 16,384 cells wide, then 100,000 rows of one cell: every row of the values is padded
# to 16,384 cells, 1.6 GB in all, written a piece at a time and counted, never kept.
{
  head -c 16383 /dev/zero | tr '\0' ','
  printf '\r\n'
  yes 1 | head -n 100000
} >"$work/wide.csv"
[ "$(wc -c <"$work/wide.csv")" = 216385 ] || fail "wide.csv is not 216,385 bytes"
bytes=$( ( (ulimit $memory; exec "$xlhost" --sheet "$work/wide.csv" "$addin" 2>"$work/wide.err"); echo $? >"$work/wide.status") | wc -c)
status=$(cat "$work/wide.status")
expect_status wide 0
[ "$bytes" = 1638616385 ] || fail "wide: $bytes bytes of values, not the 16,385 of the first row and 16,386 of each of the 100,000 others"
# 60 MB of empty cells, 63 million of them: within the size limit, beyond the memory.
head -c 62914560 /dev/zero | tr '\0' ',' | fold -w 16000 >"$work/cells.csv"
run cells $memory -- --sheet "$work/cells.csv" "$addin"
expect_status cells 4
expect_error cells "xlhost: memory ran out while reading the sheet"
[ "$(wc -l <"$work/cells.err")" = 1 ] || fail "cells: more than the one line"
# Memory running out once the add-in is open: a formula spilling 4 million values. The add-in
# is closed (the trace shows xlAutoClose) before the one line.
printf '"=B1:E1048576+1"\r\n' >"$work/spill.csv"
run spill $memory -- --trace --sheet "$work/spill.csv" "$addin"
expect_status spill 4
expect_error spill "addin: xlAutoClose() = 1"
[ "$(tail -n 1 "$work/spill.err")" = "xlhost: memory ran out while recalculating the sheet" ] ||
  fail "spill: the last line is not the one that says memory ran out: $(tail -n 1 "$work/spill.err")"
rm -f "$work/cells.csv" "$work/newlines.csv"

# Atomic --out --------------------------------------------------------------------------------
awk 'BEGIN { for (r = 1; r <= 20000; r++) printf "%d,=NormCdf(A%d/10000)\r\n", r, r }' >"$work/book.csv"
echo "previous values" >"$work/values.csv"
leftovers() { ls "$work" | grep -c '\.xlhost-' ; }
( trap '' XFSZ; ulimit -f 64; exec "$xlhost" --sheet "$work/book.csv" --out "$work/values.csv" "$addin" ) \
  >"$work/too-large.out" 2>"$work/too-large.err"
status=$?
expect_status too-large 3
expect_error too-large "File too large"
expect_error too-large "values.csv is as it was"
[ "$(cat "$work/values.csv")" = "previous values" ] || fail "too-large: the previous file was changed"
( ulimit -f 64; exec "$xlhost" --sheet "$work/book.csv" --out "$work/values.csv" "$addin" ) \
  >"$work/signal.out" 2>"$work/signal.err"
status=$?
[ "$status" -gt 128 ] || fail "signal: exit status $status, expected the end by SIGXFSZ"
[ "$(cat "$work/values.csv")" = "previous values" ] || fail "signal: the previous file was changed"
[ "$(leftovers)" = 0 ] || fail "a temporary file was left beside values.csv: $(ls "$work" | grep '\.xlhost-')"
run missing-folder -- --sheet "$work/book.csv" --out "$work/no/such/folder/values.csv" "$addin"
expect_status missing-folder 3
expect_error missing-folder "No such file or directory"
run replaced -- --sheet "$work/book.csv" --out "$work/values.csv" "$addin"
expect_status replaced 0
[ "$(wc -l <"$work/values.csv")" = 20000 ] || fail "replaced: values.csv does not hold the 20,000 rows"
[ "$(leftovers)" = 0 ] || fail "a temporary file was left after a run that went well"

# Write errors --------------------------------------------------------------------------------
printf '=NormCdf(0)\n=NormCdf(1)\n' >"$work/two.txt"
stdout=/dev/full
run full -- --formulas "$work/two.txt" "$addin"
expect_status full 3
expect_error full "cannot write to standard output: No space left on device"
run full-sheet -- --sheet "$work/book.csv" "$addin"
expect_status full-sheet 3
expect_error full-sheet "cannot write to standard output: No space left on device"
stdout=""
"$xlhost" --formulas "$work/two.txt" "$addin" >&- 2>"$work/closed.err"
status=$?
expect_status closed 3
expect_error closed "cannot write to standard output: Bad file descriptor"
printf '=NormCdf(+)\n' >"$work/refused.txt"  # a line for standard error
"$xlhost" --formulas "$work/refused.txt" "$addin" >"$work/closed-err.out" 2>/dev/full
status=$?
echo >"$work/closed-err.err"
expect_status closed-err 3
stdout=/dev/full
run help-full -- --help
expect_status help-full 3
stdout=""
run unreadable -- --formulas "$work/no-such-file.txt" "$addin"
expect_status unreadable 2
expect_error unreadable "cannot open $work/no-such-file.txt: No such file or directory"

# One line per line -----------------------------------------------------------------------------
printf '=NormCdf(0)\n=Norm\000Cdf(1)\n\n=NormCdf(+)\n\377\376\n=NormCdf(2)\n' >"$work/odd.txt"
run odd -- --formulas "$work/odd.txt" "$addin"
expect_status odd 2
[ "$(grep -ac -- ' -> \|^$' "$work/odd.out")" = 6 ] || fail "odd: not one line of output for each of the 6 lines"
grep -aq "^=NormCdf(2) -> 0.977249868051821" "$work/odd.out" || fail "odd: the line after the NUL lost its own line"
grep -aq "^=NormCdf(+) -> There's a problem with this formula." "$work/odd.out" || fail "odd: =NormCdf(+) was not refused"
expect_error odd 'line 2: Excel would not take =Norm\x00Cdf(1)'

# Texts -----------------------------------------------------------------------------------------
printf '\357\273\277=1+1,x\r\n' >"$work/bom.csv"
run bom -- --sheet "$work/bom.csv" "$addin"
expect_status bom 0
[ "$(od -An -c "$work/bom.out" | tr -s ' ' | head -n 1)" = " 357 273 277 2 , x \r \n" ] ||
  fail "bom: the values do not begin with the byte order mark and 2: $(od -An -c "$work/bom.out" | head -n 1)"
awk 'BEGIN { printf "=1"; for (i = 0; i < 5000000; i++) printf "+1"; printf "\n" }' >"$work/long.txt"
run long -- --formulas "$work/long.txt" "$addin"
expect_status long 2
[ "$(wc -c <"$work/long.err")" -lt 600 ] || fail "long: a refused 10 MB formula took $(wc -c <"$work/long.err") bytes of standard error"
expect_error long "... (10000002 bytes)"
[ "$(grep -a ' -> ' "$work/long.out" | wc -c)" -lt 300 ] || fail "long: the refused formula was echoed whole"
run device -- /dev/null
expect_status device 2
expect_error device "/dev/null is a device, a pipe or a socket, not an add-in"

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed; the host's output is in $work"
  exit 1
fi
rm -rf "$work"
echo "all checks passed"
