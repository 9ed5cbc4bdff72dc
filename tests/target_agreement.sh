#!/bin/sh
# target_agreement.sh LINUX_PROGRAM WIN64_BUILD WIN32_BUILD WORK_DIR
# Runs the agreement dump on Linux and, under each Windows build's own wine runner, in the
# win64 and win32 builds (one wine start each), then compares the dumps. The Linux dump is made
# three times: as the machine selects glibc's mathematics (its FMA variant on a CPU with FMA),
# and with glibc's AVX and SSE2 variants selected through GLIBC_TUNABLES; none may differ.
set -eu
program=$1
win64=$2
win32=$3
work=$4
if [ -z "$win64" ] || [ -z "$win32" ]; then
  echo "skipped: no Windows builds to compare with; configure with -DTELMAROK_WIN64_BUILD=<dir> -DTELMAROK_WIN32_BUILD=<dir> (scripts/test does)"
  exit 77
fi
for build in "$win64" "$win32"; do
  if [ ! -x "$build/wine-run" ] || [ ! -f "$build/tests/target_agreement.exe" ]; then
    echo "no built Windows agreement program in $build"
    exit 1
  fi
done
mkdir -p "$work"
cd "$work"
rm -f linux*.bin win64.bin win32.bin
"$program" dump linux.bin
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA "$program" dump linux-avx.bin
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX "$program" dump linux-sse2.bin
"$win64/wine-run" "$win64/tests/target_agreement.exe" dump win64.bin
"$win32/wine-run" "$win32/tests/target_agreement.exe" dump win32.bin
# The report stays beside the dumps, for scripts/test to show.
status=0
: >report.txt
for variant in linux linux-avx linux-sse2; do
  echo "== $variant.bin against win64.bin and win32.bin" >>report.txt
  "$program" compare "$variant.bin" win64.bin win32.bin >>report.txt || status=1
done
cat report.txt
exit "$status"
