#include "host/sheet.h"

#include <algorithm>
#include <chrono>

#include "host/csv.h"
#include "host/host_platform.h"
#include "host/output.h"

namespace xlhost {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool same_ascii_text(std::string_view a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (c != b[i]) return false;
  }
  return i == a.size() && !b[i];
}

// A constant cell as Excel reads it from a CSV file.
Value constant(std::string&& field) {
  if (field.empty()) return Value::of_kind(Value::Kind::empty);
  double x = 0;
  if (read_number(field, x)) return Value::of_number(x);
  if (same_ascii_text(field, "TRUE")) return Value::of_boolean(true);
  if (same_ascii_text(field, "FALSE")) return Value::of_boolean(false);
  int code = error_code_of(field);
  if (code >= 0) return Value::of_error(code);
  return Value::of_text(std::move(field));
}

}  // namespace

const Sheet::Cell* Sheet::cell_at(CellRef c) const {
  if (c.row < 0 || static_cast<std::size_t>(c.row) >= rows_.size()) return nullptr;
  const std::vector<Cell>& row = rows_[static_cast<std::size_t>(c.row)];
  return c.column >= 0 && static_cast<std::size_t>(c.column) < row.size() ? &row[static_cast<std::size_t>(c.column)] : nullptr;
}

Sheet::Cell* Sheet::cell_at(CellRef c) { return const_cast<Cell*>(static_cast<const Sheet*>(this)->cell_at(c)); }

const Value* Sheet::value(CellRef c) const {
  const Cell* cell = cell_at(c);
  return cell ? &cell->value : nullptr;
}

// Each record is checked against Excel's grid as it is read, so that a file beyond it is
// refused before it takes more memory than its own rows.
bool Sheet::read(std::string_view csv, std::string& error, const std::function<void(std::size_t, std::size_t)>& progress) {
  auto start = std::chrono::steady_clock::now();
  CsvReader reader(csv);
  byte_order_mark_ = reader.has_byte_order_mark();
  CsvRow fields;
  for (std::size_t r = 0; reader.next(fields, static_cast<std::size_t>(max_columns)); ++r) {
    if (progress && (r & 1023) == 0) progress(reader.position(), reader.size());
    if (r == static_cast<std::size_t>(max_rows)) {
      error = "the sheet has more than 1048576 rows, the most an Excel sheet has";
      return false;
    }
    if (fields.size() > static_cast<std::size_t>(max_columns)) {
      error = "row " + std::to_string(r + 1) + " has more than 16384 fields; Excel's sheets have at most 16384 columns";
      return false;
    }
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const std::size_t units = utf16_units(fields[c]);
      if (units > max_cell_text) {
        error = "cell " + cell_name({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)}) + " holds " +
                std::to_string(units) + " characters; an Excel cell holds at most 32767";
        return false;
      }
    }
    width_ = std::max(width_, fields.size());
    std::vector<Cell>& row = rows_.emplace_back(fields.size());
    for (std::size_t c = 0; c < fields.size(); ++c) {
      std::string& field = fields[c];
      CellRef at{static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)};
      if (field.size() > 1 && field[0] == '=') {
        FormulaCell f{at, {}, {}};
        Refusal why;
        if (parse_formula(field, f.formula, why)) {
          f.source = std::move(field);
          row[c].formula = static_cast<std::int32_t>(formulas_.size());
          formulas_.push_back(std::move(f));
          continue;
        }
        problems_.push_back({at, "Excel would not take the formula " + shortened(field) + ": " + shortened(why.detail) + " (" + why.excel + ")"});
        row[c].value = Value::of_text(field);  // Excel keeps such a cell as its text
        continue;
      }
      row[c].value = constant(std::move(field));
    }
  }
  if (progress) progress(reader.size(), reader.size());
  timings_.read = seconds_since(start);
  return true;
}

void Sheet::recalculate(Evaluator& evaluator, const std::function<void(std::size_t, std::size_t)>& progress) {
  auto start = std::chrono::steady_clock::now();
  std::vector<bool> linked(formulas_.size(), true);
  for (std::size_t i = 0; i < formulas_.size(); ++i) {
    FormulaCell& f = formulas_[i];
    Refusal why;
    std::vector<std::string> unknown;
    if (!evaluator.link(f.formula, why, unknown)) {
      problems_.push_back({f.cell, "Excel would not take the formula in this cell: " + why.detail + " (" + why.excel + ")"});
      linked[i] = false;
      continue;
    }
    for (const std::string& name : unknown)
      problems_.push_back({f.cell, "unknown function or name " + name + " (the cell shows #NAME?)"});
  }
  for (std::size_t i = 0; i < formulas_.size(); ++i)
    if (!linked[i]) {
      Cell* c = cell_at(formulas_[i].cell);
      c->formula = -1;
      c->value = Value::of_text(formulas_[i].source);  // Excel keeps such a cell as its text
    }
  timings_.link = seconds_since(start);

  // The order of calculation: Tarjan's strongly connected components of the graph from each
  // formula to the formulas it refers to, found with an explicit stack. Each component comes
  // after every component it refers to; one of more than one cell, or a cell that refers to
  // itself, is a circular reference.
  start = std::chrono::steady_clock::now();
  const std::size_t n = formulas_.size();
  auto target = [&](std::size_t v, std::size_t k) -> std::int32_t {
    const Cell* c = cell_at(formulas_[v].formula.references[k]);
    return c ? c->formula : -1;
  };
  std::vector<std::int32_t> index(n, -1), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::int32_t> component;
  std::vector<std::pair<std::int32_t, std::size_t>> calls;
  std::int32_t counter = 0;
  order_.clear();
  order_.reserve(n);
  std::vector<std::int32_t> circular_formulas;
  for (std::size_t s = 0; s < n; ++s) {
    if (index[s] >= 0 || !linked[s]) continue;
    auto visit = [&](std::int32_t v) {
      index[static_cast<std::size_t>(v)] = low[static_cast<std::size_t>(v)] = counter++;
      component.push_back(v);
      on_stack[static_cast<std::size_t>(v)] = true;
      calls.push_back({v, 0});
    };
    visit(static_cast<std::int32_t>(s));
    while (!calls.empty()) {
      const std::size_t v = static_cast<std::size_t>(calls.back().first);
      std::size_t& k = calls.back().second;
      if (k < formulas_[v].formula.references.size()) {
        std::int32_t w = target(v, k++);
        if (w < 0 || !linked[static_cast<std::size_t>(w)]) continue;
        if (index[static_cast<std::size_t>(w)] < 0) visit(w);
        else if (on_stack[static_cast<std::size_t>(w)]) low[v] = std::min(low[v], index[static_cast<std::size_t>(w)]);
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) {
        std::size_t parent = static_cast<std::size_t>(calls.back().first);
        low[parent] = std::min(low[parent], low[v]);
      }
      if (low[v] != index[v]) continue;
      std::size_t first = component.size();
      do --first;
      while (component[first] != static_cast<std::int32_t>(v));
      bool circular = component.size() - first > 1;
      if (!circular)
        for (std::size_t k2 = 0; k2 < formulas_[v].formula.references.size(); ++k2)
          circular = circular || target(v, k2) == static_cast<std::int32_t>(v);
      for (std::size_t m = first; m < component.size(); ++m) {
        std::int32_t w = component[m];
        on_stack[static_cast<std::size_t>(w)] = false;
        order_.push_back(circular ? ~w : w);
        if (circular) circular_formulas.push_back(w);
      }
      component.resize(first);
    }
  }
  circular_.clear();
  for (std::int32_t w : circular_formulas) circular_.push_back(formulas_[static_cast<std::size_t>(w)].cell);
  std::sort(circular_.begin(), circular_.end(),
            [](CellRef a, CellRef b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
  timings_.order = seconds_since(start);

  start = std::chrono::steady_clock::now();
  Evaluator::CellValues lookup = [](const void* context, CellRef c) { return static_cast<const Sheet*>(context)->value(c); };
  std::size_t done = 0;
  for (std::int32_t w : order_) {
    if (w < 0) {
      cell_at(formulas_[static_cast<std::size_t>(~w)].cell)->value = Value::of_number(0);
    } else {
      const FormulaCell& f = formulas_[static_cast<std::size_t>(w)];
      Value v = evaluator.evaluate(f.formula, lookup, this);
      cell_at(f.cell)->value = std::move(v);
    }
    if (progress && (++done & 255) == 0) progress(done, order_.size());
  }
  if (progress) progress(order_.size(), order_.size());
  timings_.calculate = seconds_since(start);
}

bool Sheet::write_values(int digits, const std::function<bool(std::string_view)>& put) const {
  // Rows are gathered into pieces of about this size: few calls of `put`, little memory.
  constexpr std::size_t piece = 1 << 16;
  std::string out;
  if (byte_order_mark_) out += byte_order_mark;
  CsvRow fields;
  for (const std::vector<Cell>& row : rows_) {
    fields.resize(row.size());  // the fields' storage is used again, row after row
    for (std::size_t k = 0; k < row.size(); ++k) {
      const Value& v = row[k].value;
      if (v.kind == Value::Kind::empty) fields[k].clear();
      else if (v.kind == Value::Kind::text) fields[k].assign(v.text);
      else fields[k].assign(display(v, digits));
    }
    write_csv_row(out, fields, width_);
    if (out.size() >= piece) {
      if (!put(out)) return false;
      out.clear();
    }
  }
  return out.empty() || put(out);
}

std::string Sheet::values_csv(int digits) const {
  std::string all;
  write_values(digits, [&](std::string_view part) {
    all += part;
    return true;
  });
  return all;
}

}  // namespace xlhost
