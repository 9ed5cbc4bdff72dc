// Declaring registrations: the naming rules, argument helps, type letters and substitution.
#include "addin/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "excel/values.h"

using namespace telmarok;

namespace {

const Registration& last() { return registration_list().back(); }

std::vector<std::string> last_function_texts(std::size_t n) {
  std::vector<std::string> texts;
  const RegistrationList& list = registration_list();
  for (std::size_t i = list.size() - n; i < list.size(); ++i) texts.push_back(list[i].function_text);
  return texts;
}

}  // namespace

TEST(AddRegistration, FunctionTextRules) {
  struct Case {
    const char* function_text;
    const char* stored;
  } cases[] = {{".", ".Bitness"}, {nullptr, "Bitness"}, {"", "Bitness"}, {".Other", ".Other"}, {"Other", "Other"}};
  for (const Case& c : cases) {
    const int size = add_registration("Bitness", c.function_text, "J", "", "returns the bitness of this XLL.");
    EXPECT_EQ(size, static_cast<int>(registration_list().size()));
    EXPECT_EQ(last().procedure, "Bitness");
    EXPECT_EQ(last().function_text, c.stored);
    EXPECT_EQ(last().type_text, "J");
  }
}

TEST(AddRegistration, TextsAreStoredUnresolved) {
  add_registration("BuildDate", ".", "?", "", "returns the build date of this DLL (@THIS_XLL_NAME@).");
  EXPECT_EQ(last().type_text, "?");
  EXPECT_EQ(last().function_help, "returns the build date of this DLL (@THIS_XLL_NAME@).");
  EXPECT_TRUE(last().argument_helps.empty());
}

TEST(AddRegistration, ArgumentHelpsEndAtTheFirstNull) {
  add_registration("Bachelier", "", "BBBBBB", "forward,strike,sigma,T,q", "help", "the forward", "the strike",
                   nullptr, "ignored", "ignored too");
  EXPECT_EQ(last().argument_helps, (std::vector<std::string>{"the forward", "the strike"}));
  const char* h[20];
  std::vector<std::string> all;
  for (int i = 0; i < 20; ++i) all.push_back("help " + std::to_string(i + 1));
  for (int i = 0; i < 20; ++i) h[i] = all[static_cast<std::size_t>(i)].c_str();
  add_registration("Many", "", "B", "", "help", h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10],
                   h[11], h[12], h[13], h[14], h[15], h[16], h[17], h[18], h[19]);
  EXPECT_EQ(last().argument_helps, all);
}

TEST(AddRegistrations, NullTerminatedArrayAndVector) {
  const char* const names[] = {".", "", nullptr, "after the end"};
  EXPECT_EQ(add_registrations("Bachelier", names, "BBBBBB", "forward,strike,sigma,T,q", "help", "the forward"), 0);
  EXPECT_EQ(last_function_texts(2), (std::vector<std::string>{".Bachelier", "Bachelier"}));
  EXPECT_EQ(last().argument_helps, std::vector<std::string>{"the forward"});

  const std::size_t before = registration_list().size();
  EXPECT_EQ(add_registrations("DblEpsilon", {"", nullptr, "."}, "B", "", "help"), 0);
  EXPECT_EQ(registration_list().size(), before + 2);  // a null entry is skipped, not an end
  EXPECT_EQ(last_function_texts(2), (std::vector<std::string>{"DblEpsilon", ".DblEpsilon"}));
}

TEST(TypeLetters, FollowTheBoundApi) {
  const int saved = excel_api_version;
  struct Case {
    int version;
    const char* letters;
  } cases[] = {{0, "???"}, {4, "PPP"}, {12, "QQQ"}};
  for (const Case& c : cases) {
    excel_api_version = c.version;
    EXPECT_EQ(type_letters(3), c.letters);
    EXPECT_EQ(type_letters(1), std::string(1, type_letter()));
  }
  excel_api_version = 12;
  EXPECT_EQ(resolve_type_text("?"), "Q");
  EXPECT_EQ(resolve_type_text("B?J?"), "BQJQ");
  EXPECT_EQ(resolve_type_text("BBBBBB"), "BBBBBB");
  EXPECT_EQ(resolve_type_text("J"), "J");
  // The thread-safe mark is the Excel 12 API's alone.
  EXPECT_EQ(resolve_type_text("BBBBBB$"), "BBBBBB$");
  excel_api_version = 4;
  EXPECT_EQ(resolve_type_text("BBBBBB$"), "BBBBBB");
  EXPECT_EQ(resolve_type_text("?B$"), "PB");
  EXPECT_EQ(resolve_type_text("BBBBBB"), "BBBBBB");
  excel_api_version = saved;
}

// Records of the later functions follow every record of add_registration(s), even those whose
// initialisers run after theirs, and keep their own order.
TEST(AddLaterRegistrations, FollowTheFirstCatalogueWhateverTheOrderOfInitialisation) {
  RegistrationList saved;
  saved.swap(registration_list());
  EXPECT_EQ(add_later_registrations("BachelierDelta", {".", ""}, "BBBBBB$", "forward,strike,sigma,T,q", "help",
                                    {"the forward", "the strike"}),
            0);
  add_registration("Bitness", ".", "J", "", "returns the bitness of this XLL.");
  add_later_registrations("BachelierVega", {".", nullptr, ""}, "BBBBBB$", "forward,strike,sigma,T,q", "help", {});
  add_registrations("DblMin", {"", "."}, "B", "", "help");
  std::vector<std::string> texts;
  for (const Registration& r : registration_list()) texts.push_back(r.function_text);
  EXPECT_EQ(texts, (std::vector<std::string>{".Bitness", "DblMin", ".DblMin", ".BachelierDelta", "BachelierDelta",
                                             ".BachelierVega", "BachelierVega"}));
  EXPECT_EQ(registration_list()[3].argument_helps, (std::vector<std::string>{"the forward", "the strike"}));
  EXPECT_EQ(registration_list()[3].type_text, "BBBBBB$");
  EXPECT_TRUE(registration_list()[5].argument_helps.empty());
  registration_list().swap(saved);
}

TEST(ReplaceAll, EveryOccurrenceOnce) {
  const std::string p = "@THIS_XLL_NAME@";
  struct Case {
    std::string text, replacement, result;
  } cases[] = {
      {"returns the build date of this DLL (@THIS_XLL_NAME@).", "Telmarok.xll",
       "returns the build date of this DLL (Telmarok.xll)."},
      {"returns the bitness of this XLL.", "Telmarok.xll", "returns the bitness of this XLL."},
      {"@THIS_XLL_NAME@ and @THIS_XLL_NAME@", "x", "x and x"},
      {"@THIS_XLL_NAME@", "<@THIS_XLL_NAME@>", "<@THIS_XLL_NAME@>"},  // not replaced again
      {"(@THIS_XLL_NAME@)", "", "()"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_all(c.text, p, c.replacement), c.result);
}
