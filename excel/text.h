// A text that grows without throwing. The add-in's entry points build every text they hand to
// Excel in one: when memory runs out, an append fails, the text keeps what it had and remembers
// the failure, and the caller answers Excel with a value instead of an exception.
#ifndef TELMAROK_EXCEL_TEXT_H
#define TELMAROK_EXCEL_TEXT_H

#include <cstddef>
#include <string_view>

namespace telmarok {

class Text {
 public:
  Text() = default;
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  // Each returns ok() afterwards: false once any append of this text has failed.
  bool append(std::string_view part);
  bool append(char c) { return append(std::string_view(&c, 1)); }
  bool append_decimal(long long n);

  bool ok() const { return !failed_; }
  std::string_view view() const { return std::string_view(data_ == nullptr ? "" : data_, size_); }
  std::size_t size() const { return size_; }
  // Empty again, and ok again; the storage is kept for the next use.
  void clear();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace telmarok

#endif
