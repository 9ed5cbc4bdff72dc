// The add-in calls of an options book in a plain loop: for each row of the book (forward,
// strike, sigma, T, q in its first five columns), Bachelier, then Telmarok from that price,
// called straight through the add-in's exports. bench/xlhost_sheet.sh compares xlhost's whole
// run over the same book with this. Prints the nanoseconds of the loop per row.
//
//   xlhost_loop ADDIN BOOK.csv
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "excel/excel_interface.h"
#include "host/csv.h"
#include "host/formula.h"
#include "host/host_platform.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xlhost_loop ADDIN BOOK.csv\n");
    return 2;
  }
  std::string text, error;
  if (!xlhost::read_file(argv[2], text, error)) {
    std::fprintf(stderr, "xlhost_loop: %s\n", error.c_str());
    return 2;
  }
  std::vector<double> inputs;  // five per row
  for (const xlhost::CsvRow& row : xlhost::read_csv(text)) {
    double x[5];
    bool numbers = row.size() >= 5;
    for (std::size_t i = 0; numbers && i < 5; ++i) numbers = xlhost::read_number(row[i], x[i]);
    if (numbers) inputs.insert(inputs.end(), x, x + 5);
  }
  xlhost::Library addin;
  if (!addin.load(argv[1], error)) {
    std::fprintf(stderr, "xlhost_loop: %s\n", error.c_str());
    return 2;
  }
  using Price = double(XL_CALL*)(double, double, double, double, double);
  auto bachelier = reinterpret_cast<Price>(addin.symbol("Bachelier"));
  auto telmarok = reinterpret_cast<Price>(addin.symbol("Telmarok"));
  if (!bachelier || !telmarok) {
    std::fprintf(stderr, "xlhost_loop: %s exports no Bachelier or Telmarok\n", argv[1]);
    return 2;
  }
  const std::size_t rows = inputs.size() / 5;
  double best = 1e300, sum = 0;
  for (int run = 0; run < 5; ++run) {  // the fastest of five
    auto start = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < rows; ++r) {
      const double* x = &inputs[5 * r];
      double price = bachelier(x[0], x[1], x[2], x[3], x[4]);
      sum += telmarok(price, x[0], x[1], x[3], x[4]);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("%zu rows, %.1f ns per row (Bachelier and Telmarok), %.6f s in all%s\n", rows,
              best * 1e9 / static_cast<double>(rows ? rows : 1), best, sum == 0.5 ? " " : "");
  return 0;
}
