#include "addin/registry.h"

#include "excel/values.h"

namespace telmarok {

Registration* RegistrationList::add(int rank) {
  if (size_ == capacity) {
    ++refused_;
    return nullptr;
  }
  std::size_t at = size_++;
  for (; at > 0 && records_[at - 1].rank > rank; --at) records_[at] = records_[at - 1];
  Registration* r = &records_[at];
  *r = Registration{};
  r->rank = rank;
  return r;
}

RegistrationList& registration_list() {
  // Constant-initialised: no constructor runs, so the list is usable from any initialiser.
  static RegistrationList list;
  return list;
}

#define TELMAROK_HELP_PARAMETERS                                                                  \
  const char *help1, const char *help2, const char *help3, const char *help4, const char *help5,  \
      const char *help6, const char *help7, const char *help8, const char *help9,                 \
      const char *help10, const char *help11, const char *help12, const char *help13,             \
      const char *help14, const char *help15, const char *help16, const char *help17,             \
      const char *help18, const char *help19, const char *help20
#define TELMAROK_HELP_ARGUMENTS                                                                   \
  help1, help2, help3, help4, help5, help6, help7, help8, help9, help10, help11, help12, help13,  \
      help14, help15, help16, help17, help18, help19, help20

namespace {

std::string_view view_of(const char* text) { return text == nullptr ? std::string_view() : std::string_view(text); }


// One record of the given rank; the helps end at the first null of the `count` given.
int insert_registration(int rank, const char* procedure, const char* function_text, const char* type_text,
                        const char* argument_text, const char* function_help, const char* const* helps,
                        std::size_t count) {
  RegistrationList& list = registration_list();
  Registration* r = list.add(rank);
  if (r == nullptr) return static_cast<int>(list.size());
  r->procedure = view_of(procedure);
  const std::string_view name = view_of(function_text);
  // "." stays as it is: it is joined to the procedure where the name is needed.
  r->function_text = name.empty() ? r->procedure : name;
  r->type_text = view_of(type_text);
  r->argument_text = view_of(argument_text);
  r->function_help = view_of(function_help);
  for (std::size_t i = 0; i < count && i < max_argument_helps && helps[i] != nullptr; ++i)
    r->argument_helps[r->argument_help_count++] = helps[i];
  return static_cast<int>(list.size());
}

}  // namespace

int add_registration(const char* procedure, const char* function_text, const char* type_text,
                     const char* argument_text, const char* function_help, TELMAROK_HELP_PARAMETERS) {
  const char* helps[] = {TELMAROK_HELP_ARGUMENTS};
  return insert_registration(0, procedure, function_text, type_text, argument_text, function_help, helps,
                             max_argument_helps);
}

int add_registrations(const char* procedure, const char* const* function_texts, const char* type_text,
                      const char* argument_text, const char* function_help, TELMAROK_HELP_PARAMETERS) {
  for (const char* const* name = function_texts; *name != nullptr; ++name) {
    add_registration(procedure, *name, type_text, argument_text, function_help, TELMAROK_HELP_ARGUMENTS);
  }
  return 0;
}

int add_registrations(const char* procedure, std::initializer_list<const char*> function_texts,
                      const char* type_text, const char* argument_text, const char* function_help,
                      TELMAROK_HELP_PARAMETERS) {
  for (const char* name : function_texts) {
    if (name == nullptr) continue;
    add_registration(procedure, name, type_text, argument_text, function_help, TELMAROK_HELP_ARGUMENTS);
  }
  return 0;
}

int add_later_registrations(const char* procedure, std::initializer_list<const char*> function_texts,
                            const char* type_text, const char* argument_text, const char* function_help,
                            std::initializer_list<const char*> argument_helps) {
  for (const char* name : function_texts) {
    if (name == nullptr) continue;
    insert_registration(1, procedure, name, type_text, argument_text, function_help, argument_helps.begin(),
                        argument_helps.size());
  }
  return 0;
}

#undef TELMAROK_HELP_PARAMETERS
#undef TELMAROK_HELP_ARGUMENTS

bool append_function_name(Text& out, const Registration& r, std::string_view add_in) {
  if (r.function_text.empty() || r.function_text[0] != '.') return out.append(r.function_text);
  out.append(add_in);
  out.append(r.function_text);
  if (r.function_text.size() == 1) out.append(r.procedure);
  return out.ok();
}

char type_letter() { return xl_value_letter(excel_api_version); }

const char* type_letters(int n) {
  static const char p[] = "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPP";
  static const char q[] = "QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ";
  static const char unbound[] = "??????????????????????????????";
  constexpr int most = static_cast<int>(sizeof p) - 1;
  const char* letters = type_letter() == 'P' ? p : type_letter() == 'Q' ? q : unbound;
  return letters + most - (n < 0 ? 0 : n > most ? most : n);
}

bool resolve_type_text(std::string_view type_text, Text& out) {
  const char letter = type_letter();
  for (char c : type_text) {
    if (c == '$' && letter == 'P') continue;
    out.append(c == '?' ? letter : c);
  }
  return out.ok();
}

bool append_replacing(Text& out, std::string_view text, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return out.append(text);
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(pattern, start)) != std::string_view::npos; start = at + pattern.size()) {
    out.append(text.substr(start, at - start));
    out.append(replacement);
  }
  return out.append(text.substr(start));
}

}  // namespace telmarok
