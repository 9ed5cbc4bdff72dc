#include "host/evaluate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace xlhost {

namespace {

std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string full_number(double x) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

// The C type of each type letter, as Excel passes it.
template <char Letter> struct CType;
template <> struct CType<'B'> { using type = double; };
template <> struct CType<'J'> { using type = std::int32_t; };
template <> struct CType<'P'> { using type = XLOPER*; };
template <> struct CType<'Q'> { using type = XLOPER12*; };

template <std::size_t, class T>
using Same = T;

// Calls f as R f(A, A, ...) with N arguments, the calling convention of Excel's callbacks.
template <class R, class A, std::size_t... I>
R call_exact(void* f, const A* a, std::index_sequence<I...>) {
  using Function = R(XL_CALL*)(Same<I, A>...);
  return reinterpret_cast<Function>(f)(a[I]...);
}

template <class R, class A, std::size_t N>
R call_with_count(void* f, const A* a) {
  return call_exact<R, A>(f, a, std::make_index_sequence<N>());
}

template <class R, class A, std::size_t... N>
R call_any(void* f, const A* a, std::size_t n, std::index_sequence<N...>) {
  using Caller = R (*)(void*, const A*);
  static constexpr Caller callers[] = {&call_with_count<R, A, N>...};
  return callers[n](f, a);
}

template <class R, class A>
R call_uniform(void* f, const std::vector<A>& a) {
  return call_any<R, A>(f, a.data(), a.size(), std::make_index_sequence<max_host_arguments + 1>());
}

template <class R>
R call_with(void* f, char kind, const std::vector<double>& b, const std::vector<std::int32_t>& j,
            const std::vector<XLOPER*>& p, const std::vector<XLOPER12*>& q) {
  switch (kind) {
    case 'B': return call_uniform<R>(f, b);
    case 'J': return call_uniform<R>(f, j);
    case 'P': return call_uniform<R>(f, p);
    default: return call_uniform<R>(f, q);
  }
}

// Reads a value that the add-in returned as an XLOPER or XLOPER12, and gives it back as Excel
// does: through xlAutoFree / xlAutoFree12 when it carries xlbitDLLFree.
template <class Oper>
Value take_result(Oper* r, const std::string& shown, void* free_address, const char* free_name) {
  if (!r) {
    trace("addin: " + shown + " = <null pointer>");
    return Value::of_error(xlerrNum);
  }
  if (session().trace) trace("addin: " + shown + " = " + describe(*r));
  Value v;
  switch (xl_plain_type(r->xltype)) {
    case xltypeNum: v = std::isfinite(r->val.num) ? Value::of_number(r->val.num) : Value::of_error(xlerrNum); break;
    case xltypeInt: v = Value::of_number(r->val.w); break;
    case xltypeBool: v = Value::of_boolean(r->val.xbool != 0); break;
    case xltypeErr: v = Value::of_error(r->val.err); break;
    case xltypeStr: v = Value::of_text(text_of(*r)); break;
    case xltypeNil:
    case xltypeMissing: v = Value::of_number(0); break;
    default:
      fault(shown + " returned " + describe(*r) + ", which this host cannot show in a cell");
      v = Value::of_error(xlerrValue);
  }
  if (r->xltype & xlbitXLFree) fault(shown + " returned a value marked xlbitXLFree, which Excel never lent it");
  if (r->xltype & xlbitDLLFree) {
    using Free = void(XL_CALL*)(Oper*);
    if (!free_address) {
      fault(shown + " returned a value with xlbitDLLFree, but the add-in exports no " + std::string(free_name) +
            " to take it back");
    } else {
      if (session().trace) trace(std::string("addin: ") + free_name + "(" + describe(*r) + ")");
      reinterpret_cast<Free>(free_address)(r);
    }
  }
  return v;
}

// A value as an XLOPER or XLOPER12 argument: the value as it is. Texts go into `storage`.
template <class Oper, class Text>
void to_oper(const Value& v, Oper& o, std::vector<Text>& storage) {
  o = Oper{};
  switch (v.kind) {
    case Value::Kind::number:
      o.xltype = xltypeNum;
      o.val.num = v.number;
      break;
    case Value::Kind::boolean:
      o.xltype = xltypeBool;
      o.val.xbool = v.number != 0;
      break;
    case Value::Kind::error:
      o.xltype = xltypeErr;
      o.val.err = static_cast<decltype(o.val.err)>(v.error_code);
      break;
    case Value::Kind::empty: o.xltype = xltypeNil; break;
    case Value::Kind::missing: o.xltype = xltypeMissing; break;
    case Value::Kind::text: {
      Text units;
      if constexpr (sizeof(Oper) == sizeof(XLOPER12)) {
        std::u16string u = utf16_from_utf8(v.text);
        if (u.size() > 32767) u.resize(32767);  // the longest text of a cell
        units.push_back(static_cast<typename Text::value_type>(u.size()));
        units.append(u.begin(), u.end());
      } else {
        std::string b = ansi_from_utf8(v.text);
        if (b.size() > 255) b.resize(255);
        units.push_back(static_cast<char>(b.size()));
        units += b;
      }
      units.push_back(0);
      storage.push_back(std::move(units));
      o.xltype = xltypeStr;
      o.val.str = &storage.back()[0];
      break;
    }
  }
}

}  // namespace

bool to_number(const Value& v, double& x, int& error) {
  switch (v.kind) {
    case Value::Kind::number:
    case Value::Kind::boolean: x = v.number; return true;
    case Value::Kind::empty:
    case Value::Kind::missing: x = 0; return true;
    case Value::Kind::text:
      if (read_number(v.text, x)) return true;
      error = xlerrValue;
      return false;
    case Value::Kind::error: error = v.error_code; return false;
  }
  return false;
}

Evaluator::Evaluator(const std::vector<Registered>& functions, const Library* library) {
  if (library) {
    free4_ = library->symbol("xlAutoFree");
    free12_ = library->symbol("xlAutoFree12");
  }
  for (const Registered& r : functions) {
    Plan plan{&r, 'B', 'B', 0, ""};
    std::string letters;
    for (char c : r.type_text)
      if (c != '!' && c != '#' && c != '$' && c != '&') letters.push_back(c);  // volatile, macro, thread- and cluster-safe
    auto callable = [](char c) { return c == 'B' || c == 'J' || c == 'P' || c == 'Q'; };
    if (letters.empty() || !callable(letters[0])) {
      plan.why_not = r.function_text + " returns the type text \"" + r.type_text + "\", which this host cannot call";
    } else {
      plan.result = letters[0];
      plan.arguments = letters.size() - 1;
      plan.argument = plan.arguments ? letters[1] : 'B';
      for (std::size_t i = 1; i < letters.size(); ++i)
        if (letters[i] != plan.argument || !callable(letters[i]))
          plan.why_not = r.function_text + " has the type text \"" + r.type_text +
                         "\"; this host calls functions whose arguments are all B, all J, all P or all Q";
      if (plan.arguments > max_host_arguments)
        plan.why_not = r.function_text + " takes " + std::to_string(plan.arguments) + " arguments; this host passes at most " +
                       std::to_string(max_host_arguments);
    }
    by_name_.emplace(upper_ascii(r.function_text), static_cast<int>(plans_.size()));
    plans_.push_back(std::move(plan));
  }
}

bool Evaluator::link(Formula& formula, Refusal& why, std::vector<std::string>& unknown) const {
  for (Call& c : formula.calls) {
    auto found = by_name_.find(upper_ascii(c.name));
    if (found == by_name_.end()) {
      c.function = -1;
      unknown.push_back(c.name);
      continue;
    }
    const Plan& plan = plans_[static_cast<std::size_t>(found->second)];
    if (c.arguments > plan.arguments) {
      why.excel = refusal_arguments;
      why.detail = plan.function->function_text + " takes " + std::to_string(plan.arguments) + " argument" +
                   (plan.arguments == 1 ? "" : "s") + " (" + plan.function->argument_text + "), not " +
                   std::to_string(c.arguments);
      return false;
    }
    if (!plan.why_not.empty()) {
      why.excel = "xlhost cannot evaluate this formula.";
      why.detail = plan.why_not;
      return false;
    }
    c.function = found->second;
  }
  for (const Instruction& i : formula.code)
    if (i.op == Instruction::name) unknown.push_back(formula.texts[i.index]);
  return true;
}

Value Evaluator::call(const Plan& plan, const Value* arguments, std::size_t count) {
  const char kind = plan.argument;
  const std::size_t n = plan.arguments;
  std::vector<double> b;
  std::vector<std::int32_t> j;
  std::vector<XLOPER> opers;
  std::vector<XLOPER12> opers12;
  std::vector<XLOPER*> p;
  std::vector<XLOPER12*> q;
  std::vector<std::string> texts;
  std::vector<std::basic_string<XLCHAR>> texts12;
  const Value missing = Value::of_kind(Value::Kind::missing);  // arguments not given
  if (kind == 'P') opers.resize(n), texts.reserve(n);
  if (kind == 'Q') opers12.resize(n), texts12.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Value& a = i < count ? arguments[i] : missing;
    if (kind == 'B' || kind == 'J') {
      double x = 0;
      int error = 0;
      if (!to_number(a, x, error)) return Value::of_error(error);
      if (kind == 'B') {
        b.push_back(x);
      } else {
        double t = std::trunc(x);
        if (!(t >= -2147483648.0 && t <= 2147483647.0)) return Value::of_error(xlerrNum);
        j.push_back(static_cast<std::int32_t>(t));
      }
    } else if (kind == 'P') {
      to_oper(a, opers[i], texts);
      p.push_back(&opers[i]);
    } else {
      to_oper(a, opers12[i], texts12);
      q.push_back(&opers12[i]);
    }
  }
  void* f = plan.function->address;
  std::string shown;
  if (session().trace) {
    shown = plan.function->procedure + "(";
    for (std::size_t i = 0; i < n; ++i) {
      if (i) shown += ", ";
      if (kind == 'B') shown += full_number(b[i]);
      else if (kind == 'J') shown += std::to_string(j[i]) + " (integer)";
      else if (kind == 'P') shown += describe(opers[i]);
      else shown += describe(opers12[i]);
    }
    shown += ")";
  }
  switch (plan.result) {
    case 'B': {
      double r = call_with<double>(f, kind, b, j, p, q);
      if (session().trace) trace("addin: " + shown + " = " + full_number(r));
      return std::isfinite(r) ? Value::of_number(r) : Value::of_error(xlerrNum);
    }
    case 'J': {
      std::int32_t r = call_with<std::int32_t>(f, kind, b, j, p, q);
      if (session().trace) trace("addin: " + shown + " = " + std::to_string(r) + " (integer)");
      return Value::of_number(r);
    }
    // A value returned by pointer is called for as void*: the one C type that a function can
    // be defined with and be called by under either API (a "?" result is P under API 4 and Q
    // under API 12), with the same return register as XLOPER* and XLOPER12*.
    case 'P': {
      if (shown.empty()) shown = plan.function->procedure + "(...)";
      return take_result(static_cast<XLOPER*>(call_with<void*>(f, kind, b, j, p, q)), shown, free4_, "xlAutoFree");
    }
    default: {
      if (shown.empty()) shown = plan.function->procedure + "(...)";
      return take_result(static_cast<XLOPER12*>(call_with<void*>(f, kind, b, j, p, q)), shown, free12_, "xlAutoFree12");
    }
  }
}

namespace {

Value arithmetic(Instruction::Op op, const Value& left, const Value& right) {
  double a = 0, b = 0;
  int error = 0;
  if (!to_number(left, a, error) || !to_number(right, b, error)) return Value::of_error(error);
  double r = 0;
  switch (op) {
    case Instruction::add: r = a + b; break;
    case Instruction::subtract: r = a - b; break;
    case Instruction::multiply: r = a * b; break;
    case Instruction::divide:
      if (b == 0) return Value::of_error(xlerrDiv0);
      r = a / b;
      break;
    default:  // power
      if (a == 0 && b == 0) return Value::of_error(xlerrNum);
      if (a == 0 && b < 0) return Value::of_error(xlerrDiv0);
      r = std::pow(a, b);
  }
  return std::isfinite(r) ? Value::of_number(r) : Value::of_error(xlerrNum);
}

}  // namespace

Value Evaluator::evaluate(const Formula& formula, CellValues cells, const void* context) {
  stack_.clear();
  for (const Instruction& i : formula.code) {
    switch (i.op) {
      case Instruction::number: stack_.push_back(Value::of_number(formula.numbers[i.index])); break;
      case Instruction::text: stack_.push_back(Value::of_text(formula.texts[i.index])); break;
      case Instruction::boolean: stack_.push_back(Value::of_boolean(i.index != 0)); break;
      case Instruction::error: stack_.push_back(Value::of_error(static_cast<int>(i.index))); break;
      case Instruction::missing: stack_.push_back(Value::of_kind(Value::Kind::missing)); break;
      case Instruction::name: stack_.push_back(Value::of_error(xlerrName)); break;
      case Instruction::reference: {
        const Value* v = cells ? cells(context, formula.references[i.index]) : nullptr;
        stack_.push_back(v ? *v : Value::of_kind(Value::Kind::empty));
        break;
      }
      case Instruction::negate: {
        Value& top = stack_.back();
        double x = 0;
        int error = 0;
        top = to_number(top, x, error) ? Value::of_number(-x) : Value::of_error(error);
        break;
      }
      case Instruction::call: {
        const Call& c = formula.calls[i.index];
        std::size_t first = stack_.size() - c.arguments;
        Value r = c.function < 0 ? Value::of_error(xlerrName)
                                 : call(plans_[static_cast<std::size_t>(c.function)], stack_.data() + first, c.arguments);
        stack_.resize(first);
        stack_.push_back(std::move(r));
        break;
      }
      default: {
        Value r = arithmetic(i.op, stack_[stack_.size() - 2], stack_.back());
        stack_.pop_back();
        stack_.back() = std::move(r);
      }
    }
  }
  if (stack_.empty()) return Value::of_number(0);
  Value result = std::move(stack_.back());
  // A formula that is only a reference to an empty cell, or an argument left out, shows 0.
  if (result.kind == Value::Kind::empty || result.kind == Value::Kind::missing) return Value::of_number(0);
  return result;
}

}  // namespace xlhost
