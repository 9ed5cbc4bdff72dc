// xlhost: a stand-in for Excel that opens an XLL as Excel does, shows what Excel would show
// (status bar messages, the function wizard's list, the Add-in Manager's name) and evaluates
// worksheet formulas with the add-in's functions.
//
// One source, three programs, because an executable either exports MdCallBack12 or not, and
// the Excel 4 API is found through an xlcall32 beside the executable:
//   xlhost         API 12: exports MdCallBack12 (and hands --api 4 / --api none to the others)
//   api4/xlhost    API 4: no MdCallBack12; the companion xlcall32 beside it serves Excel4v
//   noapi/xlhost   neither
// XLHOST_API (12, 4 or 0) says which one is being built.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/excel_stand_in.h"
#include "host/formula.h"
#include "host/host_platform.h"

#ifndef XLHOST_API
#error "XLHOST_API must be 12, 4 or 0"
#endif

namespace {

using namespace xlhost;

constexpr int exit_fault = 1;  // the add-in did something Excel would not accept
constexpr int exit_usage = 2;  // the command line or a formula is wrong

const char* const usage_text =
    "Usage: xlhost [options] ADDIN.xll [FORMULA...]\n"
    "\n"
    "Opens the Excel add-in ADDIN.xll as Excel does (calls its xlAutoOpen), shows its status bar\n"
    "messages, and then either lists its functions as Excel's function wizard shows them or, when\n"
    "formulas are given, evaluates each formula and prints its value as a cell would show it.\n"
    "At the end it closes the add-in (xlAutoClose).\n"
    "\n"
    "A formula calls the add-in's functions by any of their registered names (in any case), with\n"
    "numbers such as 1, -0.5 or 2.5E-3 and nested calls, for example\n"
    "  xlhost Telmarok.xll \"=Telmarok(Bachelier(100,110,20,1,1),100,110,1,1)\" \"=NormCdf(0)\"\n"
    "\n"
    "Options:\n"
    "  --api 12|4|none    the Excel API to offer: 12 (MdCallBack12, the default), 4 (Excel4v from\n"
    "                     xlcall32) or none (the add-in then finds no Excel)\n"
    "  --digits N         significant digits of numbers, 1 to 17 (default 15, as Excel shows them;\n"
    "                     17 shows every bit of a double)\n"
    "  --list             list the functions even when formulas are given\n"
    "  --add-in-manager   show the name that Excel's Add-in Manager shows for the add-in\n"
    "  --reopen           open the add-in a second time, as Excel does when it is loaded again\n"
    "  --trace            print every call between host and add-in: \"excel:\" lines are the add-in's\n"
    "                     calls into Excel with their arguments, \"addin:\" lines the host's calls\n"
    "                     into the add-in\n"
    "  --help             show this text\n"
    "\n"
    "Exit status: 0 when all went well, 1 when the add-in did something Excel would not accept\n"
    "(each such fault is reported on standard error), 2 for a wrong command line, a formula that\n"
    "cannot be evaluated or a file that cannot be opened as an add-in. When the add-in ends the\n"
    "process itself, its exit status is the add-in's.\n";

int usage_error(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "xlhost: %s (run xlhost --help for the usage)\n", what.c_str());
  return exit_usage;
}

struct Options {
  int api = 12;
  int digits = 15;
  bool list = false, add_in_manager = false, reopen = false;
  std::string xll;
  std::vector<std::string> formulas;
};

using EntryPoint = int(XL_CALL*)();

int call_entry_point(const Library& library, const char* name, bool required) {
  auto f = reinterpret_cast<EntryPoint>(library.symbol(name));
  if (!f) {
    if (required) fault(std::string("the add-in exports no ") + name);
    return 0;
  }
  trace(std::string("addin: ") + name + "()");
  int r = f();
  trace(std::string("addin: ") + name + "() = " + std::to_string(r));
  return r;
}

// Asks the Add-in Manager entry point `info_name` for the long name (action 1) with records of
// type Record, and hands the answer back to `free_name`. No name at all when the entry point is
// missing or gives none.
template <typename Record>
std::optional<std::string> add_in_manager_name(const Library& library, const std::string& info_name, const std::string& free_name) {
  using Info = Record*(XL_CALL*)(Record*);
  using Free = void(XL_CALL*)(Record*);
  auto info = reinterpret_cast<Info>(library.symbol(info_name.c_str()));
  auto release = reinterpret_cast<Free>(library.symbol(free_name.c_str()));
  if (!info) {
    fault("the add-in exports no " + info_name);
    return std::nullopt;
  }
  Record action{};
  action.xltype = xltypeNum;
  action.val.num = 1;
  trace("addin: " + info_name + "(1)");
  Record* r = info(&action);
  trace("addin: " + info_name + "(1) = " + (r ? describe(*r) : std::string("<null pointer>")));
  if (!r) {
    fault(info_name + "(1) gave no name");
    return std::nullopt;
  }
  std::string name;
  if ((r->xltype & ~static_cast<std::uint32_t>(xlbitDLLFree)) == xltypeStr) name = text_of(*r);
  else fault(info_name + "(1) gave " + describe(*r) + ", not a text");
  if (r->xltype & xlbitDLLFree) {
    if (!release) fault("the add-in exports no " + free_name + " to take back its Add-in Manager name");
    else {
      trace("addin: " + free_name + "(" + describe(*r) + ")");
      release(r);
    }
  }
  return name;
}

// Shows the long name that the Add-in Manager shows, asked in the form of the API.
void show_add_in_manager_name(const Library& library, int api) {
  const std::optional<std::string> name = api == 12
                               ? add_in_manager_name<XLOPER12>(library, "xlAddInManagerInfo12", "xlAutoFree12")
                               : add_in_manager_name<XLOPER>(library, "xlAddInManagerInfo", "xlAutoFree");
  if (name) std::printf("Add-in Manager: %s\n", name->c_str());
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The function wizard: categories in alphabetical order, functions alphabetically within
// them, each with its arguments, its help and the help of each argument.
void list_functions() {
  std::vector<const Registered*> shown;
  for (const Registered& r : session().functions)
    if (r.macro_type != "0" && r.macro_type != "2") shown.push_back(&r);  // hidden ones and commands
  std::stable_sort(shown.begin(), shown.end(), [](const Registered* a, const Registered* b) {
    std::string ca = upper(a->category), cb = upper(b->category);
    return ca != cb ? ca < cb : upper(a->function_text) < upper(b->function_text);
  });
  std::string category = "\x01";
  for (const Registered* r : shown) {
    if (r->category != category) {
      category = r->category;
      std::size_t n = 0;
      for (const Registered* s : shown) n += s->category == category;
      std::printf("\nCategory: %s (%zu function%s)\n", category.c_str(), n, n == 1 ? "" : "s");
    }
    std::printf("\n  %s(%s)\n", r->function_text.c_str(), r->argument_text.c_str());
    if (!r->help.empty()) std::printf("    %s\n", r->help.c_str());
    std::vector<std::string> names;
    std::string a = r->argument_text;
    for (std::size_t start = 0; !a.empty();) {
      std::size_t comma = a.find(',', start);
      names.push_back(a.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
      std::printf("      %s: %s\n", names[i].c_str(), i < r->argument_helps.size() ? r->argument_helps[i].c_str() : "");
  }
}

int parse_options(const std::vector<std::string>& args, Options& o, bool& help) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--api") {
      if (i + 1 == args.size()) return usage_error("--api needs 12, 4 or none");
      const std::string& v = args[++i];
      if (v == "12") o.api = 12;
      else if (v == "4") o.api = 4;
      else if (v == "none" || v == "0") o.api = 0;
      else return usage_error("--api takes 12, 4 or none, not \"" + v + "\"");
    } else if (a == "--digits") {
      if (i + 1 == args.size()) return usage_error("--digits needs a number from 1 to 17");
      const std::string& v = args[++i];
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 1 || n > 17) return usage_error("--digits takes a number from 1 to 17, not \"" + v + "\"");
      o.digits = static_cast<int>(n);
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--add-in-manager") {
      o.add_in_manager = true;
    } else if (a == "--reopen") {
      o.reopen = true;
    } else if (a == "--trace") {
      session().trace = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage_error("unknown option " + a);
    } else if (o.xll.empty()) {
      o.xll = a;
    } else {
      o.formulas.push_back(a);
    }
  }
  return 0;
}

int run(const std::vector<std::string>& args) {
  Options o;
  bool help = false;
  if (int status = parse_options(args, o, help)) return status;
  if (help) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (o.api != XLHOST_API) {
    if (XLHOST_API != 12)
      return usage_error("this xlhost offers API " + std::to_string(XLHOST_API) +
                         "; run the xlhost in the folder above it for another API");
    const char* exe_suffix =
#if defined(_WIN32)
        ".exe";
#else
        "";
#endif
    std::string sibling = executable_folder() + (o.api == 4 ? "api4" : "noapi") + path_separator() + "xlhost" + exe_suffix;
    if (!file_exists(sibling)) return usage_error("the host for --api " + std::string(o.api == 4 ? "4" : "none") +
                                                  " is missing: " + sibling);
    return run_program(sibling, args);
  }
  if (o.xll.empty()) return usage_error("name the add-in to open, e.g. xlhost Telmarok.xll");

  std::vector<Expression> formulas(o.formulas.size());
  for (std::size_t i = 0; i < o.formulas.size(); ++i) {
    std::string error;
    if (!parse_formula(o.formulas[i], formulas[i], error))
      return usage_error("malformed formula " + o.formulas[i] + ": " + error);
  }
  if (!file_exists(o.xll)) return usage_error("no such file: " + o.xll);

  Library library;
  std::string error;
  if (!library.load(o.xll, error)) return usage_error(error + "; is it an add-in built for this system and bitness?");
  if (!library.symbol("xlAutoOpen"))
    return usage_error(o.xll + " is not an Excel add-in: it exports no xlAutoOpen");
  if (!library.changed_process_state().empty()) fault(library.changed_process_state());

  Session& s = session();
  s.api = XLHOST_API;
  s.library = &library;
  set_add_in_path(library.path());

  call_entry_point(library, "xlAutoOpen", true);
  if (o.reopen) call_entry_point(library, "xlAutoOpen", true);
  if (o.add_in_manager) show_add_in_manager_name(library, XLHOST_API);
  if (o.formulas.empty() || o.list) list_functions();

  int status = 0;
  if (!o.formulas.empty() && o.list) std::printf("\n");
  for (std::size_t i = 0; i < formulas.size(); ++i) {
    Value v;
    std::string why;
    if (!evaluate(formulas[i], v, why)) {
      std::fflush(stdout);
      std::fprintf(stderr, "xlhost: cannot evaluate %s: %s\n", o.formulas[i].c_str(), why.c_str());
      status = exit_usage;
      continue;
    }
    std::printf("%s -> %s\n", o.formulas[i].c_str(), display(v, o.digits).c_str());
    std::fflush(stdout);
  }

  call_entry_point(library, "xlAutoClose", false);
  check_end_of_session();
  s.library = nullptr;
  library.unload();
  std::fflush(stdout);
  if (s.faults) {
    std::fprintf(stderr, "xlhost: %d fault%s of the add-in\n", s.faults, s.faults == 1 ? "" : "s");
    return exit_fault;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  prepare_output();
  return run(utf8_arguments(argc, argv));
}
