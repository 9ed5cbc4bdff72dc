/*
 * Appends go into one malloc block that doubles as needed; a failed growth latches failed_,
 * refusing later appends until clear().
 */
#include "excel/text.h"

#include <cstdlib>
#include <cstring>

namespace telmarok {

Text::~Text() { std::free(data_); }

bool Text::append(std::string_view part) {
  if (failed_) return false;
  if (part.size() > capacity_ - size_) {
    // Keeping the total within half of size_t stops the doubling below from wrapping to zero.
    if (part.size() > static_cast<std::size_t>(-1) / 2 - size_) {
      failed_ = true;
      return false;
    }
    // With 60 bytes held in 64, adding 80 needs 140, so 64 doubles to 256.
    std::size_t wanted = capacity_ < 64 ? 64 : capacity_;
    while (wanted < size_ + part.size()) wanted *= 2;
    char* grown = static_cast<char*>(std::realloc(data_, wanted));
    if (grown == nullptr) {
      failed_ = true;
      return false;
    }
    data_ = grown;
    capacity_ = wanted;
  }
  if (!part.empty()) std::memcpy(data_ + size_, part.data(), part.size());
  size_ += part.size();
  return true;
}

bool Text::append_decimal(long long n) {
  char digits[24];
  std::size_t at = sizeof digits;
  // Negating as unsigned also covers the lowest long long, whose magnitude has no signed form.
  unsigned long long u = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  do {
    digits[--at] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) digits[--at] = '-';
  return append(std::string_view(digits + at, sizeof digits - at));
}

void Text::clear() {
  size_ = 0;
  failed_ = false;
}

}  // namespace telmarok
