/* A C program with functions of its own named like two of the library's exports, NormCdf and
 * Bachelier, built against the installed library (shared and static) as a user's program that
 * happens to pick the same short names. It must link, its own calls must reach its own
 * functions, and the library's functions, whose evaluations use the normal distribution and
 * the Bachelier function inside, must give their own bits without ever calling the program's.
 * Prints one line per failed check; exits 1 if any failed. */
#include <stdio.h>
#include <string.h>

#include <telmarok/telmarok.h>

static int own_calls = 0;

double NormCdf(double x) {
  ++own_calls;
  return -42.0 - x;
}

double Bachelier(double forward, double strike, double sigma, double T, double q) {
  ++own_calls;
  return forward + strike + sigma + T + q;
}

static int failures = 0;

static void check(const char* what, double got, double want) {
  if (got != want) {
    printf("FAILED %s: %a, expected %a\n", what, got, want);
    ++failures;
  }
}

int main(void) {
  check("the program's NormCdf(1)", NormCdf(1.0), -43.0);
  check("the program's Bachelier(1, 2, 3, 4, 5)", Bachelier(1.0, 2.0, 3.0, 4.0, 5.0), 15.0);
  own_calls = 0;

  /* The library's functions, bit for bit. */
  check("norm_cdf(1.96)", norm_cdf(1.96), 0x1.f33379d3bd367p-1);
  check("inverse_norm_cdf(0.975)", inverse_norm_cdf(0.975), 0x1.f5c0331eeff82p+0);
  check("PhiTilde(-2)", PhiTilde(-2.0), -0x1.16392d07989d4p-8);
  check("InvPhiTilde(PhiTilde(-2))", InvPhiTilde(PhiTilde(-2.0)), -2.0);
  check("Telmarok of the price of (100, 110, 20, 1, call)", Telmarok(0x1.fa5bf3acfffd9p+1, 100.0, 110.0, 1.0, 1.0), 20.0);
  if (strcmp(telmarok_version(), TELMAROK_VERSION_STRING) != 0) {
    printf("FAILED telmarok_version() is %s, the header's %s\n", telmarok_version(), TELMAROK_VERSION_STRING);
    ++failures;
  }
  if (own_calls != 0) {
    printf("FAILED the library called the program's NormCdf or Bachelier %d times\n", own_calls);
    ++failures;
  }
  if (failures == 0) printf("the program's NormCdf and Bachelier are its own; the library never called them\n");
  return failures == 0 ? 0 : 1;
}
