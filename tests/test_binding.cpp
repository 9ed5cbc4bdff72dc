// The binding to Excel, excel_call and its registration count, fatal_error and the build date.
#include "excel/binding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "binding_support.h"

using namespace telmarok;
using telmarok_test::exit_minus_one;

namespace {

// What the fake callbacks were last asked, and what they answer.
struct Excel {
  int function = 0;
  int count = -1;
  std::vector<const void*> arguments;
  int code = xlretSuccess;
  std::uint32_t result_type = xltypeNum;
} excel;

int XL_CALL fake_excel4v(int xlfn, XLOPER* result, int count, XLOPER** arguments) {
  excel.function = xlfn;
  excel.count = count;
  excel.arguments.assign(arguments, arguments + xl_max_arguments);
  result->xltype = static_cast<std::uint16_t>(excel.result_type);
  result->val.num = 1;
  return excel.code;
}

int XL_CALL fake_mdcallback12(int xlfn, int count, XLOPER12** arguments, XLOPER12* result) {
  excel.function = xlfn;
  excel.count = count;
  excel.arguments.assign(arguments, arguments + xl_max_arguments);
  result->xltype = excel.result_type;
  result->val.num = 1;
  return excel.code;
}

// Binds one API for a test and puts the process's binding back afterwards.
class Bound : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    excel = Excel{};
    excel_api_version = GetParam();
    excel4v_entry = fake_excel4v;
    mdcallback12_entry = fake_mdcallback12;
    registration_count = 0;
  }

 private:
  telmarok_test::SavedBinding saved_;
};

}  // namespace

TEST_P(Bound, RegistrationCountCountsAcceptedRegistrationsOnly) {
  struct Case {
    int function;
    int code;
    std::uint32_t result_type;
    int counted;
  } cases[] = {
      {xlfRegister, xlretSuccess, xltypeNum, 1},
      {xlfRegister, xlretSuccess, xltypeErr, 0},
      {xlfRegister, xlretFailed, xltypeNum, 0},
      {xlfRegister, xlretInvXlfn, xltypeNum, 0},
      // The whole type word counts, flags included: an error with a flag is not xltypeErr.
      {xlfRegister, xlretSuccess, xltypeErr | xlbitXLFree, 1},
      {xlcMessage, xlretSuccess, xltypeNum, 0},
      {xlGetName, xlretSuccess, xltypeNum, 0},
  };
  for (const Case& c : cases) {
    registration_count = 0;
    excel.code = c.code;
    excel.result_type = c.result_type;
    XLValue result;
    EXPECT_EQ(excel_call(c.function, &result, 0), c.code);
    result.forget();
    EXPECT_EQ(registration_count, c.counted) << c.function << " " << c.code << " " << c.result_type;
  }
}

TEST_P(Bound, ArgumentsReachTheBoundCallbackInOrder) {
  XLValue a(1.0), b(2.0), result;
  excel_call(xlcMessage, &result, 2, &a, &b);
  EXPECT_EQ(excel.function, xlcMessage);
  EXPECT_EQ(excel.count, 2);
  EXPECT_EQ(excel.arguments[0], static_cast<const void*>(&a));
  EXPECT_EQ(excel.arguments[1], static_cast<const void*>(&b));
  for (int i = 2; i < xl_max_arguments; ++i) EXPECT_EQ(excel.arguments[i], static_cast<const void*>(&missing_value));

  XLValue* array[xl_max_arguments] = {};
  for (XLValue*& p : array) p = &a;
  excel_call(xlfRegister, &result, xl_max_arguments, array);
  EXPECT_EQ(excel.count, xl_max_arguments);
  EXPECT_EQ(excel.arguments[29], static_cast<const void*>(&a));
}

INSTANTIATE_TEST_SUITE_P(BothApis, Bound, ::testing::Values(4, 12));

TEST(FatalError, WritesTheMessageAndExitsWithMinusOne) {
  EXPECT_EXIT(fatal_error("Excel callback interface not found."), ::testing::ExitedWithCode(exit_minus_one),
              "^Excel callback interface not found\\.$");
}

TEST(FatalError, ExcelCallWithNoApiBoundEndsTheProcess) {
  EXPECT_EXIT(
      {
        excel_api_version = 0;
        XLValue result;
        excel_call(xlGetName, &result, 0);
      },
      ::testing::ExitedWithCode(exit_minus_one), "^Excel callback interface not found\\.$");
}

// ctime's fixed form: "Www Mmm dd hh:mm:ss yyyy", the day padded with a space.
bool has_ctime_form(const std::string& text) {
  const std::string form = "AAA AAA dd dd:dd:dd dddd";
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const char c = text[i];
    const bool ok = form[i] == 'A' ? std::isalpha(static_cast<unsigned char>(c)) != 0
                    : form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 || (i == 8 && c == ' ')
                                     : c == form[i];
    if (!ok) return false;
  }
  return true;
}

TEST(BuildDate, EveryTimeStampGivesTwentyFourCharactersOfCtime) {
  const std::string saved = build_date;
  struct Case {
    std::uint32_t stamp;
    int first_year, last_year;  // the local time zone moves the year at its ends
  } cases[] = {{0u, 1969, 1970},          {86400u * 366, 1971, 1971},     {0x7FFFFFFFu, 2038, 2038},
               {0x80000000u, 2038, 2038}, {0xFFFFFFFFu, 2106, 2106}};
  for (const Case& c : cases) {
    build_date[0] = 0;
    format_build_date(c.stamp);
    ASSERT_TRUE(has_ctime_form(build_date)) << c.stamp << ": \"" << build_date << "\"";
    const int year = std::stoi(std::string(build_date + 20, 4));
    EXPECT_GE(year, c.first_year) << c.stamp;
    EXPECT_LE(year, c.last_year) << c.stamp;
  }
  std::strcpy(build_date, saved.c_str());
}

#if !defined(_WIN32)
// On Linux the library's own initialiser has bound this program, which exports MdCallBack12.
extern "C" int MdCallBack12(int, int, XLOPER12**, XLOPER12*) { return xlretFailed; }

TEST(Binding, ProcessAttachPrefersTheExcel12Callback) {
  EXPECT_EQ(excel_api_version, 12);
  EXPECT_EQ(reinterpret_cast<void*>(mdcallback12_entry), reinterpret_cast<void*>(&MdCallBack12));
  EXPECT_EQ(excel4v_entry, nullptr);
  EXPECT_EQ(std::strlen(build_date), 24u);
  EXPECT_NE(build_date[23], '\n');
}
#endif
