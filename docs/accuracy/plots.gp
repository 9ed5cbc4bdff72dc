# Draws the accuracy report's plots from the data files that tools/accuracy_report writes.
#   gnuplot -e "data='DIR'; out='docs/accuracy'" docs/accuracy/plots.gp
set terminal pngcairo size 1100,680 font "DejaVu Sans,11"
set autoscale xfix
set datafile missing "?"
# The key stands below the axis label: the bottom margin leaves room for both.
set key outside below center horizontal box font ",10" noenhanced
set bmargin 7
set grid ytics mytics xtics lc rgb "#dddddd"
set logscale y
set format y "10^{%L}"
set style line 1 lc rgb "#d62728" lw 2.2
set style line 2 lc rgb "#1f77b4" lw 1.4
set style line 3 lc rgb "#2ca02c" lw 1.4
set style line 4 lc rgb "#8c2bd8" lw 2.0 dt (8, 6)
# The reference line: 1 ulp, or 2^-52 for the relative error of the implied volatility.
set style line 9 lc rgb "#555555" lw 1 dt (2, 3)

# One line per contender (columns 2 and on), ours drawn last, on top; the others in the order of
# their columns, so that the fourth, dashed, shows where it coincides with another (in norm_cdf
# 0.5*erfc(-x/sqrt2) is Boost's cdf to the bit over most of the axis).
ulp_plot(file, title_text, xlabel_text) = sprintf("set output '%s/%s.png'; set title '%s'; set xlabel '%s'; set ylabel 'largest error per interval (ulps)'", out, file, title_text, xlabel_text)

columns(file) = int(system(sprintf("sed -n 2p '%s' | wc -w", file)))

do for [name in "erfc norm_cdf inverse_norm_cdf bachelier"] {
  file = data . "/" . name . ".dat"
  n = columns(file)
  if (name eq "erfc") { eval ulp_plot(name, "erfc(x): error against MPFR", "x") }
  if (name eq "norm_cdf") { eval ulp_plot(name, "norm\\_cdf(x): error against MPFR", "x") }
  if (name eq "inverse_norm_cdf") { eval ulp_plot(name, "inverse\\_norm\\_cdf(u): error against MPFR", "z = Phi^{-1}(u)") }
  if (name eq "bachelier") { eval ulp_plot(name, "Bachelier price: error against MPFR", "x = theta (F - K) / (sigma sqrt T)   (x < 0: out of the money)") }
  set yrange [1e-2:*]
  unset label 2
  if (name eq "erfc") {
    set yrange [1e-2:1e2]
    set label 2 "from 26.543 on erfc\\_cody returns 0 for the subnormal results:\nerrors of up to 10^{16} ulps there, off this scale (see the table)" at 26.3, graph 0.93 right font ",9"
  }
  plot 1 with lines ls 9 title "1 ulp", \
       for [i=3:n] file using 1:i with lines ls (i-1) title columnhead(i), \
       file using 1:2 with lines ls 1 title columnhead(2)
}

set output out . "/implied_volatility.png"
set title "Implied normal volatility: |sigma - sigma*| / sigma* of the rounded exact price"
set xlabel "x = theta (F - K) / (sigma sqrt T)   (x < 0: out of the money, x > 0: in the money)"
set ylabel "largest relative error per interval"
set yrange [1e-18:1e3]
set xrange [-36:12]
file = data . "/implied_volatility.dat"
failures = data . "/implied_volatility_failures.dat"
n = columns(file)
set label 1 "failures (NaN, no convergence, exception) are drawn at 100" at graph 0.01, graph 0.9 left font ",9"
set label 3 "in the money beyond x = 8 the time value is below half an ulp\nof the price: the rounded price is intrinsic (see the table)" at graph 0.99, graph 0.5 right font ",9"
plot 2**-52 with lines ls 9 title "2^-52", \
     for [i=3:n] file using 1:i with lines ls (i-1) title columnhead(i), \
     file using 1:2 with lines ls 1 title columnhead(2), \
     for [i=n:2:-1] failures using 1:(column(i) > 0 ? 100 * (1 + 0.15 * (i - 2)) : 1/0) with points ls (i-1) pt 7 ps 0.6 notitle

# The sensitivities and the Black conversion: relative errors in units of 2^-53, divided by
# their conditioning (1 + d^2; 1 + d_N^2 + nu^2 in the table, plain here).
unset label 1
unset label 3
set xrange [*:*]
set autoscale xfix
do for [name in "greeks_delta greeks_vega normal_vol_from_black"] {
  file = data . "/" . name . ".dat"
  n = columns(file)
  set output out . "/" . name . ".png"
  if (name eq "greeks_delta") { set title "Delta: relative error against MPFR, over 1 + d^2"; set xlabel "d = (F - K) / (sigma sqrt T)" }
  if (name eq "greeks_vega") { set title "Vega: relative error against MPFR, over 1 + d^2"; set xlabel "d = (F - K) / (sigma sqrt T)" }
  if (name eq "normal_vol_from_black") { set title "Normal volatility of a Black quote: relative error against MPFR"; set xlabel "log10 of the total lognormal volatility nu = sigma_B sqrt T" }
  set ylabel "largest error per interval (units of 2^-53)"
  set yrange [1e-2:*]
  plot 1 with lines ls 9 title "2^-53", \
       for [i=3:n] file using 1:i with lines ls (i-1) title columnhead(i), \
       file using 1:2 with lines ls 1 title columnhead(2)
}

# exp and log: both within about half an ulp, so a linear scale around 0.5.
unset logscale y
set format y "%.2f"
unset label
set autoscale xfix
do for [name in "exp log"] {
  file = data . "/" . name . ".dat"
  n = columns(file)
  if (name eq "exp") { eval ulp_plot(name, "exp(x): error against MPFR", "x") }
  if (name eq "log") { eval ulp_plot(name, "log(x): error against MPFR", "log2(x)") }
  set yrange [0.45:0.53]
  set xrange [*:*]
  plot 0.5 with lines ls 9 title "0.5 ulp (correctly rounded below)", \
       for [i=3:n] file using 1:i with lines ls (i-1) title columnhead(i), \
       file using 1:2 with lines ls 1 title columnhead(2)
}

