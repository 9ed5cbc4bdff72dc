#!/bin/sh
# everyday_book.sh ROWS: a book of ROWS options with the formulas of everyday sheets, the same
# every time (a linear congruential generator): each row's Bachelier price (F) and the same
# prices as one spilled column (G2), a discount factor (H), rounding and texts (I), IF with
# SQRT and LN (J), percent, ABS and SQRT (K), comparisons and AND (L), the sensitivities over
# the whole column as one spilled array (M2, N2); in row 1 totals
# over ranges and a whole column, and a quotient whose last bit x87 arithmetic gets wrong.
rows=$1
awk -v rows="$rows" 'BEGIN {
  last = rows + 1
  printf "forward,strike,sigma,T,q,price,\"=SUM(F2:F%d)\",\"=AVERAGE(G2:G%d)\",\"=MAX(F:F)-MIN(F:F)\",\"=COUNT(A:A)\",=0.49980000000000008/0.49980000000000002-1,\"=SUM(H:H)\"\n", last, last
  seed = 4321
  for (r = 2; r <= last; r++) {
    seed = (seed * 1103515245 + 12345) % 2147483648; strike = 50 + int(seed % 10000) / 100
    seed = (seed * 1103515245 + 12345) % 2147483648; sigma = 5 + int(seed % 3500) / 100
    seed = (seed * 1103515245 + 12345) % 2147483648; t = 0.1 + int(seed % 490) / 100
    q = (seed % 2) ? 1 : -1
    g = ""
    m = ""
    if (r == 2) g = sprintf("\"=Bachelier(A2:A%d,B2:B%d,C2:C%d,D2:D%d,E2:E%d)\"", last, last, last, last, last)
    if (r == 2) m = sprintf(",\"=BachelierDelta(A2:A%d,B2:B%d,C2:C%d,D2:D%d,E2:E%d)*{1,0}+BachelierVega(A2:A%d,B2:B%d,C2:C%d,D2:D%d,E2:E%d)*{0,1}\"", last, last, last, last, last, last, last, last, last, last)
    printf "100,%s,%s,%s,%d,\"=Bachelier(A%d,B%d,C%d,D%d,E%d)\",%s,=EXP(-0.03*D%d)*F%d,\"=\"\"p=\"\"&ROUND(F%d,4)\",\"=IF(F%d>1,SQRT(F%d),LN(F%d+1))\",\"=C%d*25%%+ABS(A%d-B%d)/SQRT(D%d)\",\"=AND(F%d>0,E%d=1)\"%s\n",
      strike, sigma, t, q, r, r, r, r, r, g, r, r, r, r, r, r, r, r, r, r, r, r, m
  }
}'
