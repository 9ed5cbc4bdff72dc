// The registrations of the worksheet functions, declared beside each function by a static
// integer whose initialiser calls add_registration or add_registrations, and registered with
// Excel by xlAutoOpen.
//
// Static initialisers run before Excel is bound and before the add-in knows its file name, so a
// record keeps three marks that registration resolves: a leading "." in the function text (the
// add-in's name goes in front), "?" in the type text (the API's value type, P or Q), and
// "@THIS_XLL_NAME@" in the function help (the add-in's file name).
//
// The records hold views of the texts they were given, which are string literals of static
// storage, and the list is a fixed array: declaring a function allocates nothing, so the
// add-in's load cannot fail for want of memory here.
#ifndef TELMAROK_ADDIN_REGISTRY_H
#define TELMAROK_ADDIN_REGISTRY_H

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "excel/text.h"

namespace telmarok {

constexpr std::size_t max_argument_helps = 20;  // 10 fixed arguments of xlfRegister + 20 = 30

struct Registration {
  std::string_view procedure;      // export name
  std::string_view function_text;  // as declared: the name, "." or "." and a name
  std::string_view type_text;
  std::string_view argument_text;
  std::string_view function_help;
  std::string_view argument_helps[max_argument_helps];
  std::size_t argument_help_count = 0;
  int rank = 0;  // the list holds the records of each rank after those of every lower rank
};

// Room for every record of the catalogue with a wide margin; add_registration refuses a record
// beyond it and counts it in `refused`, which the catalogue's test requires to be 0.
class RegistrationList {
 public:
  static constexpr std::size_t capacity = 256;

  // A new record, empty, after every record of its rank or a lower one; null when the list is
  // full.
  Registration* add(int rank = 0);
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Registration* begin() const { return records_; }
  const Registration* end() const { return records_ + size_; }
  const Registration& operator[](std::size_t i) const { return records_[i]; }
  const Registration& back() const { return records_[size_ - 1]; }
  std::size_t refused() const { return refused_; }

 private:
  Registration records_[capacity];
  std::size_t size_ = 0;
  std::size_t refused_ = 0;
};

// The one list, of static storage, zero-initialised before any initialiser runs, so that it is
// ready whichever translation unit's initialisers run first.
RegistrationList& registration_list();

// Appends one record and returns the size of the list. A null or empty function text means the
// procedure; "." means "." followed by the procedure. Argument helps end at the first null.
// The texts must outlive the list (string literals).
int add_registration(const char* procedure, const char* function_text, const char* type_text,
                     const char* argument_text, const char* function_help,
                     const char* help1 = nullptr, const char* help2 = nullptr, const char* help3 = nullptr,
                     const char* help4 = nullptr, const char* help5 = nullptr, const char* help6 = nullptr,
                     const char* help7 = nullptr, const char* help8 = nullptr, const char* help9 = nullptr,
                     const char* help10 = nullptr, const char* help11 = nullptr, const char* help12 = nullptr,
                     const char* help13 = nullptr, const char* help14 = nullptr, const char* help15 = nullptr,
                     const char* help16 = nullptr, const char* help17 = nullptr, const char* help18 = nullptr,
                     const char* help19 = nullptr, const char* help20 = nullptr);

// One add_registration per function text: up to the terminating null of the array; for every
// non-null entry of the list. Return 0.
int add_registrations(const char* procedure, const char* const* function_texts, const char* type_text,
                      const char* argument_text, const char* function_help,
                      const char* help1 = nullptr, const char* help2 = nullptr, const char* help3 = nullptr,
                      const char* help4 = nullptr, const char* help5 = nullptr, const char* help6 = nullptr,
                      const char* help7 = nullptr, const char* help8 = nullptr, const char* help9 = nullptr,
                      const char* help10 = nullptr, const char* help11 = nullptr, const char* help12 = nullptr,
                      const char* help13 = nullptr, const char* help14 = nullptr, const char* help15 = nullptr,
                      const char* help16 = nullptr, const char* help17 = nullptr, const char* help18 = nullptr,
                      const char* help19 = nullptr, const char* help20 = nullptr);
int add_registrations(const char* procedure, std::initializer_list<const char*> function_texts,
                      const char* type_text, const char* argument_text, const char* function_help,
                      const char* help1 = nullptr, const char* help2 = nullptr, const char* help3 = nullptr,
                      const char* help4 = nullptr, const char* help5 = nullptr, const char* help6 = nullptr,
                      const char* help7 = nullptr, const char* help8 = nullptr, const char* help9 = nullptr,
                      const char* help10 = nullptr, const char* help11 = nullptr, const char* help12 = nullptr,
                      const char* help13 = nullptr, const char* help14 = nullptr, const char* help15 = nullptr,
                      const char* help16 = nullptr, const char* help17 = nullptr, const char* help18 = nullptr,
                      const char* help19 = nullptr, const char* help20 = nullptr);

// The records of the worksheet functions that came after the first catalogue, one per
// function text (the rules of add_registration), at most max_argument_helps helps: they follow
// every record of add_registration and add_registrations, on every platform, whichever order
// the translation units' initialisers run in, and keep their own order among themselves.
// Returns 0.
int add_later_registrations(const char* procedure, std::initializer_list<const char*> function_texts,
                            const char* type_text, const char* argument_text, const char* function_help,
                            std::initializer_list<const char*> argument_helps);

// The name Excel shows, appended to `out`: `add_in` and "." and the procedure for the function
// text "."; `add_in` and the function text for one that begins with "."; the function text
// otherwise. False when memory ran out.
bool append_function_name(Text& out, const Registration& r, std::string_view add_in);

// 'P' under the Excel 4 API, 'Q' under the Excel 12 API, '?' while none is bound.
char type_letter();
// n type letters (at most 30), a static text.
const char* type_letters(int n);
// The type text with every "?" made the type letter, appended to `out`; false when memory ran out.
// A "$" marks a thread-safe function: the Excel 12 API knows the mark, the Excel 4 API does
// not, so under it the "$" is left out.
bool resolve_type_text(std::string_view type_text, Text& out);

// `text` appended to `out` with every occurrence of `pattern` replaced, left to right; the
// inserted text is not searched again. False when memory ran out.
bool append_replacing(Text& out, std::string_view text, std::string_view pattern, std::string_view replacement);

}  // namespace telmarok

#endif
