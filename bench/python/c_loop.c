/* The baseline of the Python benchmark: a plain C loop calling one of libtelmarok.so's exports
 * over arrays of doubles, out[i] = f(a[i], ...), timed as the best of several passes.
 *
 *   c_loop LIBRARY EXPORT PASSES OUTPUT ARGUMENT...
 *
 * Each ARGUMENT is a file of raw float64 values (numpy's tofile), all of the same length; one
 * file names a one-argument export, five files a five-argument one. Prints the best time per
 * element in nanoseconds and writes the results of the last pass to OUTPUT, so the caller can
 * check that the loop computed what the ufunc computes. An EXPORT named NAME_array is the
 * array form, called once per pass on the whole arrays instead of the loop. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef double (*unary)(double);
typedef double (*quinary)(double, double, double, double, double);
typedef void (*unary_array)(size_t, const double *, ptrdiff_t, double *, ptrdiff_t);
typedef void (*quinary_array)(size_t, const double *, ptrdiff_t, const double *, ptrdiff_t, const double *,
                              ptrdiff_t, const double *, ptrdiff_t, const double *, ptrdiff_t, double *, ptrdiff_t);

static double *read_doubles(const char *path, long *count) {
  FILE *file = fopen(path, "rb");
  if (!file) {
    perror(path);
    exit(2);
  }
  fseek(file, 0, SEEK_END);
  const long bytes = ftell(file);
  fseek(file, 0, SEEK_SET);
  double *values = malloc((size_t)bytes);
  if (!values || fread(values, 1, (size_t)bytes, file) != (size_t)bytes) {
    fprintf(stderr, "%s: cannot read\n", path);
    exit(2);
  }
  fclose(file);
  *count = bytes / (long)sizeof(double);
  return values;
}

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc != 6 && argc != 10) {
    fprintf(stderr, "usage: %s LIBRARY EXPORT PASSES OUTPUT ARGUMENT [ARGUMENT x4]\n", argv[0]);
    return 2;
  }
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  void *symbol = dlsym(library, argv[2]);
  if (!symbol) {
    fprintf(stderr, "%s: no export %s\n", argv[1], argv[2]);
    return 2;
  }
  const int passes = atoi(argv[3]);
  const int nargs = argc - 5;
  double *x[5];
  long n = 0;
  for (int k = 0; k < nargs; ++k) {
    long count;
    x[k] = read_doubles(argv[5 + k], &count);
    if (k > 0 && count != n) {
      fprintf(stderr, "arguments of different lengths\n");
      return 2;
    }
    n = count;
  }
  double *out = malloc((size_t)n * sizeof(double));
  if (!out) return 2;
  /* Its pages mapped before the timing, as those of the ufunc's out= array are (not 0, or the
   * compiler makes malloc and memset one calloc of pages still unmapped). */
  memset(out, 0xff, (size_t)n * sizeof(double));
  const size_t length = strlen(argv[2]);
  const int array = length > 6 && strcmp(argv[2] + length - 6, "_array") == 0;
  double best = 1e300;
  for (int pass = 0; pass < passes; ++pass) {
    const double start = seconds();
    if (array && nargs == 1) {
      ((unary_array)symbol)((size_t)n, x[0], 1, out, 1);
    } else if (array) {
      ((quinary_array)symbol)((size_t)n, x[0], 1, x[1], 1, x[2], 1, x[3], 1, x[4], 1, out, 1);
    } else if (nargs == 1) {
      const unary f = (unary)symbol;
      const double *a = x[0];
      for (long i = 0; i < n; ++i) out[i] = f(a[i]);
    } else {
      const quinary f = (quinary)symbol;
      const double *a = x[0], *b = x[1], *c = x[2], *d = x[3], *e = x[4];
      for (long i = 0; i < n; ++i) out[i] = f(a[i], b[i], c[i], d[i], e[i]);
    }
    const double elapsed = seconds() - start;
    if (elapsed < best) best = elapsed;
  }
  FILE *file = fopen(argv[4], "wb");
  if (!file || fwrite(out, sizeof(double), (size_t)n, file) != (size_t)n) {
    perror(argv[4]);
    return 2;
  }
  fclose(file);
  printf("%.3f\n", 1e9 * best / (double)n);
  return 0;
}
