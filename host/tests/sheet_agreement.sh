#!/bin/sh
# sheet_agreement.sh LINUX_XLHOST LINUX_ADDIN WIN64_BUILD WIN32_BUILD WORK_DIR
# The book of everyday formulas (everyday_book.sh) recalculated by the Linux, win64 and win32
# xlhost, each with its own add-in: the values, with all 17 digits, are the same bytes.
set -eu
xlhost=$1 addin=$2 win64=$3 win32=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "$win64" ] || [ -z "$win32" ]; then
  echo "skipped: no Windows builds to compare with; configure with -DTELMAROK_WIN64_BUILD=<dir> -DTELMAROK_WIN32_BUILD=<dir> (scripts/test does)"
  exit 77
fi
mkdir -p "$work"
cd "$work"
sh "$here/everyday_book.sh" 10000 >book.csv
"$xlhost" "$addin" --sheet book.csv --digits 17 --out linux.csv 2>linux.err
for name in win64 win32; do
  eval build=\$$name
  (cd "$build" && ./wine-run host/xlhost.exe Telmarok.xll --sheet "$work/book.csv" --digits 17 --out "$work/$name.csv") 2>"$name.err"
done
status=0
for name in win64 win32; do
  if ! cmp -s linux.csv "$name.csv"; then
    echo "FAIL: the book's values differ between Linux and $name:"
    diff linux.csv "$name.csv" | head -20
    status=1
  fi
done
[ "$status" = 0 ] && echo "the book of everyday formulas: the same values on Linux, win64 and win32 ($(wc -l <linux.csv) rows)"
exit "$status"
