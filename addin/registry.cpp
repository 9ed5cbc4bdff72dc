#include "addin/registry.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "excel/values.h"

namespace telmarok {

RegistrationList& registration_list() {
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

// Puts the record after the last one of its rank or a lower one; the helps end at the first
// null of the `count` given.
int insert_registration(int rank, const char* procedure, const char* function_text, const std::string& type_text,
                        const std::string& argument_text, const std::string& function_help,
                        const char* const* helps, std::size_t count) {
  const char* name = function_text == nullptr || *function_text == 0 ? procedure : function_text;
  Registration r;
  r.procedure = procedure;
  r.function_text = std::strcmp(name, ".") == 0 ? std::string(".") + procedure : std::string(name);
  r.type_text = type_text;
  r.argument_text = argument_text;
  r.function_help = function_help;
  for (std::size_t i = 0; i < count && helps[i] != nullptr; ++i) r.argument_helps.emplace_back(helps[i]);
  r.rank = rank;
  RegistrationList& list = registration_list();
  auto at = list.end();
  while (at != list.begin() && (at - 1)->rank > rank) --at;
  list.insert(at, std::move(r));
  return static_cast<int>(list.size());
}

}  // namespace

int add_registration(const char* procedure, const char* function_text, const std::string& type_text,
                     const std::string& argument_text, const std::string& function_help,
                     TELMAROK_HELP_PARAMETERS) {
  const char* helps[] = {TELMAROK_HELP_ARGUMENTS};
  return insert_registration(0, procedure, function_text, type_text, argument_text, function_help, helps, 20);
}

int add_registrations(const char* procedure, const char* const* function_texts, const std::string& type_text,
                      const std::string& argument_text, const std::string& function_help,
                      TELMAROK_HELP_PARAMETERS) {
  for (const char* const* name = function_texts; *name != nullptr; ++name) {
    add_registration(procedure, *name, type_text, argument_text, function_help, TELMAROK_HELP_ARGUMENTS);
  }
  return 0;
}

int add_registrations(const char* procedure, const std::vector<const char*>& function_texts,
                      const std::string& type_text, const std::string& argument_text,
                      const std::string& function_help, TELMAROK_HELP_PARAMETERS) {
  for (const char* name : function_texts) {
    if (name == nullptr) continue;
    add_registration(procedure, name, type_text, argument_text, function_help, TELMAROK_HELP_ARGUMENTS);
  }
  return 0;
}

int add_later_registrations(const char* procedure, const std::vector<const char*>& function_texts,
                            const std::string& type_text, const std::string& argument_text,
                            const std::string& function_help, const std::vector<const char*>& argument_helps) {
  const std::size_t count = argument_helps.size() < 20 ? argument_helps.size() : 20;
  for (const char* name : function_texts) {
    if (name == nullptr) continue;
    insert_registration(1, procedure, name, type_text, argument_text, function_help, argument_helps.data(), count);
  }
  return 0;
}

#undef TELMAROK_HELP_PARAMETERS
#undef TELMAROK_HELP_ARGUMENTS

char type_letter() {
  if (excel_api_version == 4) return 'P';
  if (excel_api_version == 12) return 'Q';
  return '?';
}

std::string type_letters(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), type_letter()); }

std::string resolve_type_text(const std::string& type_text) {
  std::string resolved = type_text;
  const char letter = type_letter();
  for (char& c : resolved) {
    if (c == '?') c = letter;
  }
  if (letter == 'P') resolved.erase(std::remove(resolved.begin(), resolved.end(), '$'), resolved.end());
  return resolved;
}

std::string replace_all(const std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;
  std::string result = text;
  std::size_t position = 0;
  while ((position = result.find(pattern, position)) != std::string::npos) {
    result.replace(position, pattern.size(), replacement);
    position += replacement.size();
  }
  return result;
}

}  // namespace telmarok
