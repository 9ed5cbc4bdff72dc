#!/bin/sh
# End-to-end tests of the add-in as Excel sees it, through the stand-in Excel xlhost.
#
#   e2e_xlhost.sh CHECKS WORKDIR XLHOST ADDIN BITNESS [RUNNER...]
#
# CHECKS is 12 or 4 (open the add-in under that API: every xlfRegister argument, the status
# bar, a second open, the Add-in Manager, the information functions, formulas, and a copy of
# the add-in under a folder with a non-ASCII name) or "input" (a host with neither API, and
# the host's answers to bad input). RUNNER (e.g. build/win64/wine-run) runs Windows programs;
# without it the programs run natively. The expected registrations below are written from the
# add-in's catalogue of worksheet functions, not taken from the add-in.
set -u
checks=$1 work=$2 host=$3 addin=$4 bitness=$5
shift 5
windows=0
case $host in *.exe) windows=1 ;; esac

# Wine decodes the command line and file names with the locale's character set.
LC_ALL=C.UTF-8
export LC_ALL

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"

# xlhost OUT ARGS...: runs xlhost in the add-in's folder; stdout in OUT.out, stderr in OUT.err,
# exit status in $status.
xlhost() {
  out=$1
  shift
  (cd "$(dirname "$addin")" && exec ${runner:-} "$host" "$@") >"$work/$out.out" 2>"$work/$out.err" </dev/null
  status=$?
}
runner="$*"

# expect_equal NAME EXPECTED-FILE ACTUAL-FILE
expect_equal() {
  if ! cmp -s "$2" "$3"; then
    fail "$1 differ (expected, then actual):"
    diff "$2" "$3" | sed 's/^/    /'
  fi
}

# The add-in's full path as the host reports it (xlGetName): the Windows form of the physical
# path under wine, whose drive Z: is the Unix root.
windows_path() {
  if [ "$windows" = 1 ]; then
    printf 'Z:%s\n' "$1" | sed 's|/|\\|g'
  else
    printf '%s\n' "$1"
  fi
}
physical() { (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd -P)" "$(basename "$1")"); }

# The 22 xlfRegister calls, as the trace shows them, for module $module, type letter $Q, file
# name $file and the text $pm of "±" (under API 4 its UTF-8 bytes pass unchanged and the trace
# shows the bytes).
reg() {
  line="excel: xlfRegister(\"$module\", \"$1\", \"$2\", \"$3\", \"$4\", \"1\", \"Telmarok\", \"\", \"\", \"$5\""
  shift 5
  for h in "$@"; do line="$line, \"$h\""; done
  printf '%s)\n' "$line"
}
information_group() {
  reg BuildDate "$Q" Telmarok.BuildDate "" "returns the build date of this DLL ($file)."
  reg CompilerVersion "$Q" Telmarok.CompilerVersion "" \
    "returns the compiler name and version number that this DLL ($file) was built with."
  reg ExcelAPIVersion J Telmarok.ExcelAPIVersion "" "returns the Excel API version in use."
  reg Bitness J Telmarok.Bitness "" "returns the bitness of this XLL."
}
numerical_group() {
  eps="returns DBL_EPSILON defined as the minimum positive number such that 1.0 + DBL_EPSILON != 1.0."
  reg DblEpsilon B DblEpsilon "" "$eps"
  reg DblEpsilon B Telmarok.DblEpsilon "" "$eps"
  reg DblMin B DblMin "" "<help of DblMin>"
  reg DblMin B Telmarok.DblMin "" "<help of DblMin>"
  for name in NormPdf Telmarok.NormPdf; do reg NormPdf BB $name x "returns phi(x)." "the argument x."; done
  for name in NormCdf Telmarok.NormCdf; do reg NormCdf BB $name x "returns Phi(x)." "the argument x."; done
  for name in PhiTilde Telmarok.PhiTilde; do
    reg PhiTilde BB $name x 'returns PhiTilde(x) = Phi(x)+phi(x)/x as defined in equation (1.2) in \"Telmarok\" by Orsolin.' \
      "the argument x."
  done
  for name in InvPhiTilde Telmarok.InvPhiTilde; do
    reg InvPhiTilde BB $name x "InvPhiTilde(v) returns the value x that solves v = PhiTilde(x)." \
      "the value v such that the sought number x solves PhiTilde(x) = v."
  done
  for name in Telmarok.Bachelier Bachelier; do
    reg Bachelier BBBBBB $name forward,strike,sigma,T,q "returns the Bachelier (aka 'normal' volatility) option price." \
      "the forward" "the strike" "the (normal) volatility" "the time to expiry" "q=${pm}1 for calls/puts"
  done
  for name in Telmarok Telmarok.Telmarok ImpliedBachelierVolatility Telmarok.ImpliedBachelierVolatility; do
    reg Telmarok BBBBBB $name price,forward,strike,T,q \
      "returns the normal (aka 'Bachelier') volatility that matches the given price." \
      "the price" "the forward" "the strike" "the time to expiry" "q=${pm}1 for calls/puts"
  done
}

# check_registrations TRACE-FILE LABEL: every open in the trace made exactly the 22 calls, the
# groups in either order (the platform's order of static initialisation) and each group in
# catalogue order. The help of DblMin is the add-in's own wording about DBL_MIN.
check_registrations() {
  grep '^excel: xlfRegister(' "$1" >"$work/registered.raw"
  grep '"DblMin"' "$work/registered.raw" | grep -v 'DBL_MIN' >/dev/null && fail "$2: the help of DblMin does not name DBL_MIN"
  sed '/"DblMin"/s/, "[^"]*")$/, "<help of DblMin>")/' "$work/registered.raw" >"$work/registered"
  opens=$(grep -c '^addin: xlAutoOpen()$' "$1")
  : >"$work/expected-a"
  : >"$work/expected-b"
  i=0
  while [ $i -lt "$opens" ]; do
    { information_group; numerical_group; } >>"$work/expected-a"
    { numerical_group; information_group; } >>"$work/expected-b"
    i=$((i + 1))
  done
  if ! cmp -s "$work/expected-a" "$work/registered" && ! cmp -s "$work/expected-b" "$work/registered"; then
    order=a
    [ "$bitness" = 32 ] && order=b
    expect_equal "$2: the xlfRegister calls" "$work/expected-$order" "$work/registered"
  fi
}

# The calls between host and add-in of one session, with the 22 registrations folded into one
# line each time, for comparing the order of events.
skeleton() {
  grep -E '^(excel|addin): ' "$1" | sed 's/^excel: xlfRegister(.*/excel: xlfRegister (22 times)/' | uniq
}

if [ "$checks" = 12 ] || [ "$checks" = 4 ]; then
  api=$checks
  if [ "$api" = 12 ]; then Q=Q pm="±" suffix=12; else Q=P pm='\xC2\xB1' suffix=; fi
  path=$(windows_path "$(physical "$addin")")
  module=$path
  file=$(basename "$addin")

  # One session: open twice, the Add-in Manager, the information functions and formulas.
  xlhost session --api "$api" --trace --reopen --add-in-manager --digits 17 "$file" \
    "=Telmarok.BuildDate()" "=Telmarok.CompilerVersion()" "=Telmarok.ExcelAPIVersion()" "=Telmarok.Bitness()" \
    "=NormCdf(0)" "=Telmarok.NormCdf(0)" "=normcdf(-0.0E+0)" "=NormPdf(0)" "=Telmarok.DblEpsilon()" "=DblMin()" \
    "=Telmarok(Bachelier(100,110,20,1,1),100,110,1,1)" "=ImpliedBachelierVolatility(Bachelier(1.5e2,150,-3e1,0.25,-1),150,150,0.25,-1)"
  [ "$status" = 0 ] || fail "session: exit status $status, expected 0"
  [ -s "$work/session.err" ] && { fail "session: unexpected standard error:"; sed 's/^/    /' "$work/session.err"; }
  out=$work/session.out

  check_registrations "$out" "API $api"

  cat >"$work/skeleton-expected" <<EOF
addin: xlAutoOpen()
excel: xlGetName() = "$path"
excel: xlFree("$path")
excel: xlcMessage(TRUE, "Registering library $path")
excel: xlfRegister (22 times)
excel: xlcMessage(TRUE, "Registered 22 functions from library $path")
excel: xlcMessage(FALSE)
addin: xlAutoOpen() = 1
addin: xlAutoOpen()
excel: xlcMessage(TRUE, "Registering library $path")
excel: xlfRegister (22 times)
excel: xlcMessage(TRUE, "Registered 22 functions from library $path")
excel: xlcMessage(FALSE)
addin: xlAutoOpen() = 1
addin: xlAddInManagerInfo$suffix(1)
excel: xlCoerce(1, 2048 (integer)) = 1 (integer)
addin: xlAddInManagerInfo$suffix(1) = "Telmarok Excel add-in." [xlbitDLLFree]
addin: xlAutoFree$suffix("Telmarok Excel add-in." [xlbitDLLFree])
EOF
  skeleton "$out" | sed -n '1,18p' >"$work/skeleton-actual"
  expect_equal "API $api: the calls of two opens and the Add-in Manager" "$work/skeleton-expected" "$work/skeleton-actual"
  skeleton "$out" | tail -n 2 >"$work/close-actual"
  printf 'addin: xlAutoClose()\naddin: xlAutoClose() = 1\n' >"$work/close-expected"
  expect_equal "API $api: the close" "$work/close-expected" "$work/close-actual"

  grep '^Status bar: ' "$out" >"$work/status-actual"
  for i in 1 2; do
    printf 'Status bar: Registering library %s\nStatus bar: Registered 22 functions from library %s\nStatus bar: Ready (given back to Excel)\n' "$path" "$path"
  done >"$work/status-expected"
  expect_equal "API $api: the status bar messages" "$work/status-expected" "$work/status-actual"
  grep -qx 'Add-in Manager: Telmarok Excel add-in.' "$out" || fail "API $api: no Add-in Manager name Telmarok Excel add-in."

  # BuildDate and CompilerVersion come back as Excel values and go back to xlAutoFree(12).
  date=$(sed -n 's/^=Telmarok.BuildDate() -> //p' "$out")
  [ ${#date} = 24 ] || fail "API $api: BuildDate \"$date\" is not 24 characters long"
  echo "$date" | grep -Eq '^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}$' ||
    fail "API $api: BuildDate \"$date\" is not in ctime form"
  compiler=$(sed -n 's/^=Telmarok.CompilerVersion() -> //p' "$out")
  echo "$compiler" | grep -Eq '^[A-Za-z][^ ]* [0-9]' || fail "API $api: CompilerVersion \"$compiler\" is no compiler name and version"
  for f in "BuildDate() = \"$date\"" "CompilerVersion() = \"$compiler\""; do
    value=${f#*= }
    grep -qxF "addin: $f [xlbitDLLFree]" "$out" || fail "API $api: $f was not returned with xlbitDLLFree"
    grep -qxF "addin: xlAutoFree$suffix($value [xlbitDLLFree])" "$out" || fail "API $api: $f did not go back to xlAutoFree$suffix"
  done
  other=xlAutoFree12
  [ "$api" = 12 ] && other=xlAutoFree
  grep -q "^addin: $other(" "$out" && fail "API $api: a value went to $other"

  cat >"$work/formulas-expected" <<EOF
=Telmarok.ExcelAPIVersion() -> $api
=Telmarok.Bitness() -> $bitness
=NormCdf(0) -> 0.5
=Telmarok.NormCdf(0) -> 0.5
=normcdf(-0.0E+0) -> 0.5
=NormPdf(0) -> 0.3989422804014327
=Telmarok.DblEpsilon() -> 2.2204460492503131E-16
=DblMin() -> 2.2250738585072014E-308
EOF
  grep -E '^=(Telmarok.ExcelAPIVersion|Telmarok.Bitness|NormCdf|Telmarok.NormCdf|normcdf|NormPdf|Telmarok.DblEpsilon|DblMin)\(' "$out" \
    >"$work/formulas-actual"
  expect_equal "API $api: formula results" "$work/formulas-expected" "$work/formulas-actual"
  # A price and back to its volatility, nested: the volatility again, to a few ulps.
  grep -Eq '^=Telmarok\(Bachelier\(100,110,20,1,1\),100,110,1,1\) -> (20|19\.99999999999[0-9]*|20\.0000000000[0-9]*)$' "$out" ||
    fail "API $api: =Telmarok(Bachelier(...)) is not 20: $(grep '^=Telmarok(B' "$out")"
  grep -Eq '^=ImpliedBachelierVolatility\(.*\) -> (30|29\.99999999999[0-9]*|30\.0000000000[0-9]*)$' "$out" ||
    fail "API $api: =ImpliedBachelierVolatility(Bachelier(...)) is not 30: $(grep '^=ImpliedB' "$out")"

  # The add-in under a folder with a non-ASCII name: its path goes out as xlGetName's text and
  # must come back unchanged as the module of every registration and in the status bar.
  folder="$work/Prüfung-évaluation"
  mkdir -p "$folder"
  cp "$addin" "$folder/"
  addin_saved=$addin
  addin=$folder/$file
  path=$(windows_path "$(physical "$addin")")
  xlhost unicode --api "$api" --trace "$file"
  addin=$addin_saved
  [ "$status" = 0 ] || { fail "non-ASCII folder: exit status $status"; sed 's/^/    /' "$work/unicode.err"; }
  given=$(sed -n 's/^excel: xlGetName() = "\(.*\)"$/\1/p' "$work/unicode.out")
  if [ "$api" = 12 ]; then
    [ "$given" = "$path" ] || fail "non-ASCII folder: xlGetName gave \"$given\", expected \"$path\""
  fi
  module=$given
  check_registrations "$work/unicode.out" "non-ASCII folder, API $api"
  printf 'Status bar: Registering library %s\nStatus bar: Registered 22 functions from library %s\nStatus bar: Ready (given back to Excel)\n' \
    "$path" "$path" >"$work/status-expected"
  grep '^Status bar: ' "$work/unicode.out" >"$work/status-actual"
  expect_equal "non-ASCII folder, API $api: the status bar messages" "$work/status-expected" "$work/status-actual"

elif [ "$checks" = input ]; then
  file=$(basename "$addin")

  # A host with neither API: the add-in's first call into Excel ends the process.
  xlhost noapi --api none "$file"
  [ "$status" = 255 ] || fail "no API: exit status $status, expected 255 (-1)"
  [ "$(tail -n 1 "$work/noapi.err")" = "Excel callback interface not found." ] ||
    fail "no API: standard error ends with \"$(tail -n 1 "$work/noapi.err")\""
  grep -q '^Status bar' "$work/noapi.out" && fail "no API: a status bar message was shown"

  # The add-in looks for xlcall32 only in the host program's own directory and the system
  # directory: a copy in the current directory (here beside the add-in) is never loaded, so the
  # host without either API still ends with the fatal message.
  planted="$work/planted"
  mkdir -p "$planted"
  cp "$addin" "$planted/"
  for companion in "$(dirname "$host")/xlcall32.dll" "$(dirname "$host")/xlcall32.so"; do
    [ -f "$companion" ] && cp "$companion" "$planted/"
  done
  addin_saved=$addin
  addin=$planted/$file
  xlhost planted --api none "$file"
  addin=$addin_saved
  [ "$status" = 255 ] || fail "xlcall32 in the current directory: exit status $status, expected 255 (-1)"
  [ "$(tail -n 1 "$work/planted.err")" = "Excel callback interface not found." ] ||
    fail "xlcall32 in the current directory was used: standard error ends with \"$(tail -n 1 "$work/planted.err")\""

  # expect_refusal NAME PATTERN ARGS...: exit status 2 and one line on stderr matching PATTERN.
  expect_refusal() {
    name=$1 pattern=$2
    shift 2
    xlhost refusal "$@"
    [ "$status" = 2 ] || fail "$name: exit status $status, expected 2"
    [ "$(grep -c . "$work/refusal.err")" = 1 ] || { fail "$name: not one line on standard error:"; sed 's/^/    /' "$work/refusal.err"; }
    grep -q -e "$pattern" "$work/refusal.err" || fail "$name: standard error \"$(cat "$work/refusal.err")\" does not say $pattern"
  }
  expect_refusal "malformed formula" 'malformed formula =NormCdf(1: expected "," or ")"' "$file" "=NormCdf(1"
  expect_refusal "formula with a bad number" 'malformed formula =NormCdf(1e): the exponent' "$file" "=NormCdf(1e)"
  expect_refusal "missing file" 'no such file: NoSuch.xll' NoSuch.xll
  printf 'not an add-in\n' >"$work/text.xll"
  (cd "$work" && exec ${runner:-} "$host" text.xll) >"$work/refusal.out" 2>"$work/refusal.err" </dev/null
  status=$?
  [ "$status" = 2 ] && grep -q '^xlhost: cannot load text.xll' "$work/refusal.err" ||
    fail "a text file as add-in: status $status, $(cat "$work/refusal.err")"
  expect_refusal "no option value" '--api takes 12, 4 or none' --api 5 "$file"
  expect_refusal "unknown option" 'unknown option --frobnicate' --frobnicate "$file"

  # A library that is not an add-in: the host's own companion xlcall32.
  companion=$(ls "$(dirname "$host")"/xlcall32.* 2>/dev/null | head -n 1)
  (cd "$(dirname "$companion")" && exec ${runner:-} "$host" "$(basename "$companion")") \
    >"$work/refusal.out" 2>"$work/refusal.err" </dev/null
  status=$?
  [ "$status" = 2 ] && grep -q 'is not an Excel add-in: it exports no xlAutoOpen' "$work/refusal.err" ||
    fail "a library that is no add-in: status $status, $(cat "$work/refusal.err")"

  # Formulas that Excel would not take: each gets its line, the others are still evaluated.
  xlhost formulas "$file" "=NoSuchFunction(1)" "=NormCdf(1,2)" "=Telmarok.Bitness(1)" "=NormCdf(0)"
  [ "$status" = 2 ] || fail "bad formulas: exit status $status, expected 2"
  cat >"$work/formulas-expected" <<EOF
xlhost: cannot evaluate =NoSuchFunction(1): unknown function NoSuchFunction (Excel shows #NAME?); run xlhost with the add-in alone to list its functions
xlhost: cannot evaluate =NormCdf(1,2): NormCdf takes 1 argument (x), not 2
xlhost: cannot evaluate =Telmarok.Bitness(1): Telmarok.Bitness takes 0 arguments (), not 1
EOF
  expect_equal "bad formulas: standard error" "$work/formulas-expected" "$work/formulas.err"
  grep -qx '=NormCdf(0) -> 0.5' "$work/formulas.out" || fail "bad formulas: =NormCdf(0) was not evaluated"

  xlhost help --help
  [ "$status" = 0 ] && grep -q '^Usage: xlhost' "$work/help.out" || fail "--help: status $status"
else
  echo "unknown checks $checks"
  exit 2
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; the host's output is in $work"
  exit 1
fi
echo "all checks passed"
