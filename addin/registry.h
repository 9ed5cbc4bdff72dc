// The registrations of the worksheet functions, declared beside each function by a static
// integer whose initialiser calls add_registration or add_registrations, and registered with
// Excel by xlAutoOpen.
//
// Static initialisers run before Excel is bound and before the add-in knows its file name, so a
// record keeps three marks that registration resolves: a leading "." in the function text (the
// add-in's name goes in front), "?" in the type text (the API's value type, P or Q), and
// "@THIS_XLL_NAME@" in the function help (the add-in's file name).
#ifndef TELMAROK_ADDIN_REGISTRY_H
#define TELMAROK_ADDIN_REGISTRY_H

#include <string>
#include <vector>

namespace telmarok {

struct Registration {
  std::string procedure;      // export name
  std::string function_text;  // name Excel shows
  std::string type_text;
  std::string argument_text;
  std::string function_help;
  std::vector<std::string> argument_helps;  // 0 to 20
  int rank = 0;  // the list holds the records of each rank after those of every lower rank
};

using RegistrationList = std::vector<Registration>;

// The one list, created on first use whichever translation unit's initialisers run first.
RegistrationList& registration_list();

// Appends one record and returns the size of the list. A null or empty function text means the
// procedure; "." means "." followed by the procedure. Argument helps end at the first null.
int add_registration(const char* procedure, const char* function_text, const std::string& type_text,
                     const std::string& argument_text, const std::string& function_help,
                     const char* help1 = nullptr, const char* help2 = nullptr, const char* help3 = nullptr,
                     const char* help4 = nullptr, const char* help5 = nullptr, const char* help6 = nullptr,
                     const char* help7 = nullptr, const char* help8 = nullptr, const char* help9 = nullptr,
                     const char* help10 = nullptr, const char* help11 = nullptr, const char* help12 = nullptr,
                     const char* help13 = nullptr, const char* help14 = nullptr, const char* help15 = nullptr,
                     const char* help16 = nullptr, const char* help17 = nullptr, const char* help18 = nullptr,
                     const char* help19 = nullptr, const char* help20 = nullptr);

// One add_registration per function text: up to the terminating null of the array; for every
// non-null entry of the vector. Return 0.
int add_registrations(const char* procedure, const char* const* function_texts, const std::string& type_text,
                      const std::string& argument_text, const std::string& function_help,
                      const char* help1 = nullptr, const char* help2 = nullptr, const char* help3 = nullptr,
                      const char* help4 = nullptr, const char* help5 = nullptr, const char* help6 = nullptr,
                      const char* help7 = nullptr, const char* help8 = nullptr, const char* help9 = nullptr,
                      const char* help10 = nullptr, const char* help11 = nullptr, const char* help12 = nullptr,
                      const char* help13 = nullptr, const char* help14 = nullptr, const char* help15 = nullptr,
                      const char* help16 = nullptr, const char* help17 = nullptr, const char* help18 = nullptr,
                      const char* help19 = nullptr, const char* help20 = nullptr);
int add_registrations(const char* procedure, const std::vector<const char*>& function_texts,
                      const std::string& type_text, const std::string& argument_text,
                      const std::string& function_help, const char* help1 = nullptr,
                      const char* help2 = nullptr, const char* help3 = nullptr, const char* help4 = nullptr,
                      const char* help5 = nullptr, const char* help6 = nullptr, const char* help7 = nullptr,
                      const char* help8 = nullptr, const char* help9 = nullptr, const char* help10 = nullptr,
                      const char* help11 = nullptr, const char* help12 = nullptr, const char* help13 = nullptr,
                      const char* help14 = nullptr, const char* help15 = nullptr, const char* help16 = nullptr,
                      const char* help17 = nullptr, const char* help18 = nullptr, const char* help19 = nullptr,
                      const char* help20 = nullptr);

// The records of the worksheet functions that came after the first catalogue, one per
// function text: they follow every record of add_registration and add_registrations, on every
// platform, whichever order the translation units' initialisers run in, and keep their own
// order among themselves. Returns 0.
int add_later_registrations(const char* procedure, const std::vector<const char*>& function_texts,
                            const std::string& type_text, const std::string& argument_text,
                            const std::string& function_help, const std::vector<const char*>& argument_helps);

// 'P' under the Excel 4 API, 'Q' under the Excel 12 API, '?' while none is bound.
char type_letter();
std::string type_letters(int n);
// Each "?" becomes type_letter(). A "$" marks a thread-safe function: the Excel 12 API knows
// the mark, the Excel 4 API does not, so under it the "$" is left out.
std::string resolve_type_text(const std::string& type_text);

// Every occurrence replaced, left to right; the inserted text is not searched again.
std::string replace_all(const std::string& text, const std::string& pattern, const std::string& replacement);

}  // namespace telmarok

#endif
