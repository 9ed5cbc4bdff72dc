#include "host/csv.h"

namespace xlhost {

CsvReader::CsvReader(std::string_view text) : s_(text) {
  if (s_.substr(0, byte_order_mark.size()) == byte_order_mark) {
    mark_ = true;
    i_ = byte_order_mark.size();
  }
}

bool CsvReader::next(CsvRow& row, std::size_t most_fields) {
  const std::string_view s = s_;
  const std::size_t n = s.size();
  std::size_t& i = i_;
  if (i >= n) return false;
  const std::size_t most_kept = most_fields < static_cast<std::size_t>(-1) ? most_fields + 1 : most_fields;
  std::size_t fields = 0;
  for (;;) {  // one field per turn
    const bool kept = fields < most_kept;
    if (kept && fields == row.size()) row.emplace_back();
    std::string* field = kept ? &row[fields] : nullptr;
    if (field != nullptr) field->clear();
    ++fields;
    if (i < n && s[i] == '"') {
      ++i;
      while (i < n) {  // the text up to the next quote at a time
        std::size_t quote = s.find('"', i);
        if (quote == std::string_view::npos) quote = n;
        if (field != nullptr) field->append(s.data() + i, quote - i);
        i = quote;
        if (i == n) break;
        if (i + 1 < n && s[i + 1] == '"') {
          if (field != nullptr) field->push_back('"');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
    }
    const std::size_t start = i;
    while (i < n && s[i] != ',' && s[i] != '\n' && s[i] != '\r') ++i;
    if (field != nullptr) field->append(s.substr(start, i - start));
    if (i < n && s[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  row.resize(fields < most_kept ? fields : most_kept);
  if (i < n && s[i] == '\r') ++i;
  if (i < n && s[i] == '\n') ++i;
  return true;
}

std::vector<CsvRow> read_csv(std::string_view text) {
  std::vector<CsvRow> rows;
  CsvReader reader(text);
  CsvRow row;
  while (reader.next(row)) rows.push_back(row);
  return rows;
}

void append_csv_field(std::string& out, std::string_view f) {
  if (f.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += f;
    return;
  }
  out.push_back('"');
  for (char c : f) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void write_csv_row(std::string& out, const CsvRow& fields, std::size_t width) {
  for (std::size_t k = 0; k < width || k < fields.size(); ++k) {
    if (k) out.push_back(',');
    if (k < fields.size()) append_csv_field(out, fields[k]);
  }
  out += "\r\n";
}

}  // namespace xlhost
