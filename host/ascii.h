// Case folding as Excel applies it to function names, TRUE/FALSE, error values and column
// letters: the ASCII letters only.
#ifndef TELMAROK_HOST_ASCII_H
#define TELMAROK_HOST_ASCII_H

#include <string>
#include <string_view>

namespace xlhost {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_upper(std::string s) {
  for (char& c : s) c = ascii_upper(c);
  return s;
}

// Equal but for the case of ASCII letters.
inline bool same_ascii_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

}  // namespace xlhost

#endif
