#include "host/sheet.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "host/ascii.h"
#include "host/csv.h"
#include "host/host_platform.h"
#include "host/output.h"

namespace xlhost {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

std::string Sheet::source(const FormulaCell& f) const {
  const std::size_t end = &f == &formulas_.back() ? sources_.size() : (&f + 1)->source;
  return sources_.substr(f.source, end - f.source);
}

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
      // A UTF-8 text has no more UTF-16 units than bytes.
      if (fields[c].size() <= static_cast<std::size_t>(max_cell_text)) continue;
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
        FormulaCell f{at, -1, {}, {}, false};
        // A copy of the formula above, moved down a row, shares its parsed program.
        const Cell* above = r > 0 ? cell_at({at.row - 1, at.column}) : nullptr;
        if (above && above->formula >= 0) {
          const FormulaCell& up = formulas_[static_cast<std::size_t>(above->formula)];
          const Formula& program = programs_[static_cast<std::size_t>(up.program)];
          if (same_formula_moved(program, programs_source_[static_cast<std::size_t>(up.program)], field,
                                 at.row - program.origin.row, at.column - program.origin.column)) {
            f.program = up.program;
            f.source = sources_.size();
            sources_ += field;
            row[c].formula = static_cast<std::int32_t>(formulas_.size());
            formulas_.push_back(std::move(f));
            continue;
          }
        }
        Formula program;
        Refusal why;
        if (parse_formula(field, program, why)) {
          program.origin = at;
          f.program = static_cast<std::int32_t>(programs_.size());
          programs_.push_back(std::move(program));
          programs_source_.push_back(field);
          f.source = sources_.size();
          sources_ += field;
          row[c].formula = static_cast<std::int32_t>(formulas_.size());
          formulas_.push_back(std::move(f));
          continue;
        }
        problems_.push_back({at, why.host_limit ? "xlhost does not evaluate the formula " + shortened(field) + ": " +
                                                      shortened(why.detail)
                                                : "Excel would not take the formula " + shortened(field) + ": " +
                                                      shortened(why.detail) + " (" + why.excel + ")"});
        row[c].value = Value::of_text(field);  // Excel keeps such a cell as its text
        continue;
      }
      row[c].value = constant(std::move(field));
    }
  }
  read_rows_ = rows_.size();
  read_width_ = width_;
  if (progress) progress(reader.size(), reader.size());
  timings_.read = seconds_since(start);
  return true;
}

void Sheet::clear_spills() {
  for (FormulaCell& f : formulas_) {
    if (!f.spills) continue;
    for (std::int32_t r = f.spill.first.row; r <= f.spill.last.row; ++r)
      for (std::int32_t c = f.spill.first.column; c <= f.spill.last.column; ++c) {
        Cell* cell = cell_at({r, c});
        if (cell && cell->spilled >= 0) {
          cell->value = Value::of_kind(Value::Kind::empty);
          cell->spilled = -1;
        }
      }
    f.spills = false;
  }
}

void Sheet::spill(std::int32_t index, const Array& array) {
  FormulaCell& f = formulas_[static_cast<std::size_t>(index)];
  const CellRef at = f.cell;
  Cell* anchor = cell_at(at);
  if (at.row + array.rows > max_rows || at.column + array.columns > max_columns) {
    anchor->value = Value::of_error(error_spill);
    return;
  }
  for (std::int32_t r = 0; r < array.rows; ++r)
    for (std::int32_t c = 0; c < array.columns; ++c) {
      const Cell* cell = cell_at({at.row + r, at.column + c});
      if ((r || c) && cell && (cell->formula >= 0 || cell->spilled >= 0 || cell->value.kind != Value::Kind::empty)) {
        anchor->value = Value::of_error(error_spill);
        return;
      }
    }
  const std::size_t rows = static_cast<std::size_t>(at.row + array.rows);
  const std::size_t columns = static_cast<std::size_t>(at.column + array.columns);
  if (rows_.size() < rows) rows_.resize(rows);
  width_ = std::max(width_, columns);
  for (std::int32_t r = 0; r < array.rows; ++r) {
    std::vector<Cell>& row = rows_[static_cast<std::size_t>(at.row + r)];
    if (row.size() < columns) row.resize(columns);
    for (std::int32_t c = 0; c < array.columns; ++c) {
      Cell& cell = row[static_cast<std::size_t>(at.column + c)];
      Value v = array.at(r, c);
      // An empty cell of a spilled range shows 0, as in Excel.
      if (v.kind == Value::Kind::empty || v.kind == Value::Kind::missing) v = Value::of_number(0);
      cell.value = std::move(v);
      if (r || c) cell.spilled = index;
    }
  }
  f.spills = true;
  f.spill.first = at;
  f.spill.last = {at.row + array.rows - 1, at.column + array.columns - 1};
}

void Sheet::recalculate(Evaluator& evaluator, const std::function<void(std::size_t, std::size_t)>& progress) {
  auto start = std::chrono::steady_clock::now();
  // Each program is linked once; what is wrong with it is told of every cell that holds it.
  std::vector<std::string> program_problems(programs_.size());
  std::vector<std::vector<std::string>> program_unknown(programs_.size());
  for (std::size_t p = 0; p < programs_.size(); ++p) {
    Refusal why;
    if (!evaluator.link(programs_[p], why, program_unknown[p]))
      program_problems[p] = why.host_limit ? "xlhost does not evaluate the formula in this cell: " + why.detail
                                           : "Excel would not take the formula in this cell: " + why.detail + " (" +
                                                 why.excel + ")";
  }
  std::vector<bool> linked(formulas_.size(), true);
  for (std::size_t i = 0; i < formulas_.size(); ++i) {
    FormulaCell& f = formulas_[i];
    const std::size_t p = static_cast<std::size_t>(f.program);
    if (!program_problems[p].empty()) {
      problems_.push_back({f.cell, program_problems[p]});
      linked[i] = false;
      continue;
    }
    for (const std::string& name : program_unknown[p])
      problems_.push_back({f.cell, name + " is neither a function of the add-in nor a built-in function that xlhost "
                                          "evaluates (the cell shows #NAME?)"});
  }
  for (std::size_t i = 0; i < formulas_.size(); ++i)
    if (!linked[i]) {
      Cell* c = cell_at(formulas_[i].cell);
      c->formula = -1;
      c->value = Value::of_text(source(formulas_[i]));  // Excel keeps such a cell as its text
    }
  timings_.link = seconds_since(start);

  // The formulas of each column, by row, for the formulas a range refers to.
  const std::size_t n = formulas_.size();
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> by_column(width_);
  for (std::size_t i = 0; i < n; ++i)
    if (linked[i])
      by_column[static_cast<std::size_t>(formulas_[i].cell.column)].push_back(
          {formulas_[i].cell.row, static_cast<std::int32_t>(i)});
  // The ranges the formulas refer to, each once: a node of the graph between the formulas
  // that refer to it and the formulas in it, so that a column of copies of =A2/SUM($A$2:$A$9)
  // has one edge per formula, not one per formula and cell of the range.
  struct AreaKey {
    std::size_t operator()(const Area& a) const {
      std::uint64_t h = static_cast<std::uint32_t>(a.first.row);
      h = h * 1000003u ^ static_cast<std::uint32_t>(a.first.column);
      h = h * 1000003u ^ static_cast<std::uint32_t>(a.last.row);
      h = h * 1000003u ^ static_cast<std::uint32_t>(a.last.column);
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  struct SameArea {
    bool operator()(const Area& a, const Area& b) const {
      return a.first.row == b.first.row && a.first.column == b.first.column && a.last.row == b.last.row &&
             a.last.column == b.last.column;
    }
  };
  std::unordered_map<Area, std::int32_t, AreaKey, SameArea> range_ids;
  std::vector<Area> ranges;
  auto moved = [&](const FormulaCell& f, const Formula& program, const Area& ref) {
    return shifted(ref, f.cell.row - program.origin.row, f.cell.column - program.origin.column);
  };
  for (std::size_t v = 0; v < n; ++v) {
    if (!linked[v]) continue;
    const Formula& program = programs_[static_cast<std::size_t>(formulas_[v].program)];
    for (const Area& ref : program.references) {
      Area a = moved(formulas_[v], program, ref);
      if (a.single()) continue;
      a.fixed = 0;
      if (range_ids.emplace(a, static_cast<std::int32_t>(ranges.size())).second) ranges.push_back(a);
    }
  }
  const std::size_t nodes = n + ranges.size();
  // Formulas that read the spilled cells of another: calculated after it.
  std::vector<std::vector<std::int32_t>> spill_readers(n);
  std::vector<std::int32_t> edges;  // the edges of the nodes on the search's stack, one after another
  // Appends the nodes that node v refers to: a formula the cells and ranges it refers to, a
  // range the formulas in it.
  auto add_edges = [&](std::size_t v) {
    if (v >= n) {
      const Area& a = ranges[v - n];
      std::int32_t last_column = std::min<std::int32_t>(a.last.column, static_cast<std::int32_t>(by_column.size()) - 1);
      for (std::int32_t c = a.first.column; c <= last_column; ++c) {
        const auto& column = by_column[static_cast<std::size_t>(c)];
        auto it = std::lower_bound(column.begin(), column.end(), std::make_pair(a.first.row, std::int32_t{-1}));
        for (; it != column.end() && it->first <= a.last.row; ++it) edges.push_back(it->second);
      }
      return;
    }
    const FormulaCell& f = formulas_[v];
    const Formula& program = programs_[static_cast<std::size_t>(f.program)];
    for (const Area& ref : program.references) {
      Area a = moved(f, program, ref);
      if (a.single()) {
        const Cell* cell = cell_at(a.first);
        if (cell && cell->formula >= 0 && linked[static_cast<std::size_t>(cell->formula)]) edges.push_back(cell->formula);
        continue;
      }
      a.fixed = 0;
      edges.push_back(static_cast<std::int32_t>(n) + range_ids.find(a)->second);
    }
    for (std::int32_t w : spill_readers[v]) edges.push_back(w);
  };

  struct Evaluated : Cells {
    const Sheet* sheet;
    explicit Evaluated(const Sheet* s) : sheet(s) {}
    const Value* value(CellRef c) const override { return sheet->value(c); }
    CellRef used() const override {
      return CellRef{static_cast<std::int32_t>(sheet->rows_.size()), static_cast<std::int32_t>(sheet->width_)};
    }
  } cells(this);

  std::vector<SheetProblem> limits;
  timings_.order = timings_.calculate = 0;
  for (int pass = 0;; ++pass) {
    // The order of calculation: Tarjan's strongly connected components of the graph from each
    // formula to the formulas it refers to, found with an explicit stack. Each component comes
    // after every component it refers to; one of more than one cell, or a cell that refers to
    // itself, is a circular reference.
    start = std::chrono::steady_clock::now();
    std::vector<std::int32_t> index(nodes, -1), low(nodes, 0);
    std::vector<bool> on_stack(nodes, false), self(nodes, false);
    std::vector<std::int32_t> component;
    struct Visit {
      std::int32_t v;
      std::size_t begin, next, end;  // its edges: edges[begin, end), the next one to follow
    };
    std::vector<Visit> calls;
    std::int32_t counter = 0;
    order_.clear();
    order_.reserve(n);
    std::vector<std::int32_t> circular_formulas;
    edges.clear();
    for (std::size_t s = 0; s < n; ++s) {
      if (index[s] >= 0 || !linked[s]) continue;
      auto visit = [&](std::int32_t v) {
        index[static_cast<std::size_t>(v)] = low[static_cast<std::size_t>(v)] = counter++;
        component.push_back(v);
        on_stack[static_cast<std::size_t>(v)] = true;
        std::size_t begin = edges.size();
        add_edges(static_cast<std::size_t>(v));
        calls.push_back({v, begin, begin, edges.size()});
      };
      visit(static_cast<std::int32_t>(s));
      while (!calls.empty()) {
        const std::size_t v = static_cast<std::size_t>(calls.back().v);
        if (calls.back().next < calls.back().end) {
          std::int32_t w = edges[calls.back().next++];
          if (static_cast<std::size_t>(w) == v) self[v] = true;
          if (index[static_cast<std::size_t>(w)] < 0) visit(w);
          else if (on_stack[static_cast<std::size_t>(w)]) low[v] = std::min(low[v], index[static_cast<std::size_t>(w)]);
          continue;
        }
        edges.resize(calls.back().begin);  // the last edges on the stack are this formula's
        calls.pop_back();
        if (!calls.empty()) {
          std::size_t parent = static_cast<std::size_t>(calls.back().v);
          low[parent] = std::min(low[parent], low[v]);
        }
        if (low[v] != index[v]) continue;
        std::size_t first = component.size();
        do --first;
        while (component[first] != static_cast<std::int32_t>(v));
        bool circular = component.size() - first > 1 || self[v];
        for (std::size_t m = first; m < component.size(); ++m) {
          std::int32_t w = component[m];
          on_stack[static_cast<std::size_t>(w)] = false;
          if (static_cast<std::size_t>(w) >= n) continue;  // a range: no cell of its own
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
    timings_.order += seconds_since(start);

    start = std::chrono::steady_clock::now();
    clear_spills();
    limits.clear();
    evaluator.begin_calculation();
    std::size_t done = 0;
    for (std::int32_t w : order_) {
      if (w < 0) {
        cell_at(formulas_[static_cast<std::size_t>(~w)].cell)->value = Value::of_number(0);
      } else {
        const FormulaCell& f = formulas_[static_cast<std::size_t>(w)];
        Result r = evaluator.evaluate(programs_[static_cast<std::size_t>(f.program)], &cells, f.cell);
        if (!evaluator.limit().empty())
          limits.push_back({f.cell, "xlhost does not evaluate " + evaluator.limit() + "; Excel does (the cell shows #VALUE!)"});
        if (r.array) spill(w, *r.array);
        else cell_at(f.cell)->value = std::move(r.value);
      }
      if (progress && (++done & 255) == 0) progress(done, order_.size());
    }
    timings_.calculate += seconds_since(start);

    // Formulas that read spilled cells: once they follow the formulas whose arrays they read,
    // the calculation is done. The spilled areas, which never overlap, by column and row.
    struct Spilled {
      std::int32_t first_row, last_row, anchor;
    };
    std::vector<std::int32_t> spill_columns;                 // the columns that hold spilled cells, in order
    std::vector<std::vector<Spilled>> spills_by_column(width_);
    for (std::size_t a = 0; a < n; ++a) {
      if (!formulas_[a].spills) continue;
      const Area& area = formulas_[a].spill;
      for (std::int32_t c = area.first.column; c <= area.last.column; ++c)
        spills_by_column[static_cast<std::size_t>(c)].push_back({area.first.row, area.last.row, static_cast<std::int32_t>(a)});
    }
    for (std::size_t c = 0; c < spills_by_column.size(); ++c) {
      auto& column = spills_by_column[c];
      if (column.empty()) continue;
      std::sort(column.begin(), column.end(), [](const Spilled& x, const Spilled& y) { return x.first_row < y.first_row; });
      spill_columns.push_back(static_cast<std::int32_t>(c));
    }
    bool more = false;
    for (std::size_t v = 0; v < n && !spill_columns.empty(); ++v) {
      if (!linked[v]) continue;
      const FormulaCell& reader = formulas_[v];
      const Formula& program = programs_[static_cast<std::size_t>(reader.program)];
      auto& readers = spill_readers[v];
      const std::size_t known = readers.size();
      for (const Area& written : program.references) {
        const Area r = shifted(written, reader.cell.row - program.origin.row, reader.cell.column - program.origin.column);
        for (auto c = std::lower_bound(spill_columns.begin(), spill_columns.end(), r.first.column);
             c != spill_columns.end() && *c <= r.last.column; ++c) {
          const auto& column = spills_by_column[static_cast<std::size_t>(*c)];
          auto it = std::lower_bound(column.begin(), column.end(), r.first.row,
                                     [](const Spilled& x, std::int32_t row) { return x.last_row < row; });
          for (; it != column.end() && it->first_row <= r.last.row; ++it) {
            const CellRef anchor = formulas_[static_cast<std::size_t>(it->anchor)].cell;
            // A reference to the spilling formula's own cell alone is an edge already.
            if (r.single() && r.first.row == anchor.row && r.first.column == anchor.column) continue;
            readers.push_back(it->anchor);
          }
        }
      }
      if (readers.size() > known) {
        std::sort(readers.begin(), readers.end());
        readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
        more = more || readers.size() > known;
      }
    }
    if (!more || pass == 8) break;
  }
  problems_.insert(problems_.end(), limits.begin(), limits.end());
  // The sheet as written: as read, and as far as the arrays spill now.
  std::size_t rows = read_rows_, width = read_width_;
  for (const FormulaCell& f : formulas_)
    if (f.spills) {
      rows = std::max(rows, static_cast<std::size_t>(f.spill.last.row) + 1);
      width = std::max(width, static_cast<std::size_t>(f.spill.last.column) + 1);
    }
  if (rows_.size() > rows) rows_.resize(rows);
  if (width_ > width) {
    width_ = width;
    for (std::vector<Cell>& row : rows_)
      if (row.size() > width_) row.resize(width_);
  }
  if (progress) progress(order_.size(), order_.size());
}

bool Sheet::write_values(int digits, const std::function<bool(std::string_view)>& put) const {
  // Rows are gathered into pieces of about this size: few calls of `put`, little memory.
  constexpr std::size_t piece = 1 << 16;
  std::string out;
  out.reserve(piece + 4096);
  if (byte_order_mark_) out += byte_order_mark;
  std::string shown;
  for (const std::vector<Cell>& row : rows_) {
    // As write_csv_row writes a row of the values' texts, as wide as the widest row.
    for (std::size_t k = 0; k < width_ || k < row.size(); ++k) {
      if (k) out += ',';
      if (k >= row.size()) continue;
      const Value& v = row[k].value;
      switch (v.kind) {
        case Value::Kind::empty: break;
        case Value::Kind::number: append_number(out, v.number, digits); break;  // never quoted
        case Value::Kind::text: append_csv_field(out, v.text); break;
        default:
          shown = display(v, digits);
          append_csv_field(out, shown);
      }
    }
    out += "\r\n";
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
