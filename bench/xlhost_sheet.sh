#!/usr/bin/env bash
# The sheet benchmark of xlhost: a book of ROWS options (default 100000), each row a forward,
# strike, volatility, expiry and call/put, its Bachelier price and the Telmarok volatility back
# from that price, recalculated through the add-in of each built target (build/linux,
# build/win64 and build/win32 under wine, whichever exist). For each it prints the wall time
# of the whole run and xlhost's own account of where the time went (--timings); a second book
# of the same shape with plain arithmetic in place of the two calls tells the cost of the calls
# themselves apart from the formula machinery. A benchmark, never a test: nothing is asserted.
#
#   bench/xlhost_sheet.sh [ROWS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rows=${1:-100000}
work="$root/build/xlhost-bench"
mkdir -p "$work"

# The same pseudo-random book every time (a linear congruential generator in awk).
book() {
  awk -v rows="$rows" -v kind="$1" 'BEGIN {
    seed = 12345
    print "forward,strike,sigma,T,q,price,vol"
    for (r = 2; r <= rows + 1; r++) {
      seed = (seed * 1103515245 + 12345) % 2147483648; strike = 50 + int(seed % 10000) / 100
      seed = (seed * 1103515245 + 12345) % 2147483648; sigma = 5 + int(seed % 3500) / 100
      seed = (seed * 1103515245 + 12345) % 2147483648; t = 0.1 + int(seed % 490) / 100
      q = (seed % 2) ? 1 : -1
      if (kind == "options")
        printf "100,%s,%s,%s,%d,\"=Bachelier(A%d,B%d,C%d,D%d,E%d)\",\"=Telmarok(F%d,A%d,B%d,D%d,E%d)\"\n",
          strike, sigma, t, q, r, r, r, r, r, r, r, r, r, r
      else
        printf "100,%s,%s,%s,%d,\"=A%d+B%d*C%d-D%d/E%d\",\"=F%d-A%d+B%d*D%d/E%d\"\n",
          strike, sigma, t, q, r, r, r, r, r, r, r, r, r, r
    }
  }' >"$work/$1.csv"
}
book options
book arithmetic

now() { date +%s.%N; }
run() {  # run LABEL XLHOST-COMMAND...
  local label=$1 start end
  shift
  for kind in options arithmetic; do
    start=$(now)
    "$@" --sheet "$work/$kind.csv" --out "$work/$label-$kind.values.csv" --timings >/dev/null 2>"$work/$label-$kind.err"
    end=$(now)
    printf '%-6s %-10s wall %6.2f s   %s\n' "$label" "$kind" "$(echo "$end - $start" | bc)" \
      "$(sed -n 's/^xlhost: timings: //p' "$work/$label-$kind.err")"
  done
}

echo "$rows rows, $((2 * rows)) formulas; each run includes the add-in's 2-second status-bar pause in xlAutoOpen"
if [ -x "$root/build/linux/host/xlhost" ]; then
  run linux "$root/build/linux/host/xlhost" "$root/build/linux/telmarok_xll.so"
fi
for name in win64 win32; do
  if [ -x "$root/build/$name/wine-run" ] && [ -f "$root/build/$name/host/xlhost.exe" ]; then
    (cd "$root/build/$name" && ./wine-run host/xlhost.exe --help >/dev/null)  # start wine's server first
    run "$name" "$root/build/$name/wine-run" "$root/build/$name/host/xlhost.exe" "$root/build/$name/Telmarok.xll"
  fi
done
