// What the add-in fixes about Excel's add-in interface: the two value records, their type
// codes and flag bits, the function numbers and return codes it uses, and the calling
// conventions of the callbacks and entry points. Written from the published layout facts.
//
//   XLOPER    (Excel 4 API):  16 bytes, type word at offset 8 on 32-bit Windows;
//                             24 bytes, type word at offset 16 on 64-bit targets.
//   XLOPER12  (Excel 12 API): 32 bytes, type word at offset 24 on every target.
//
// Windows `long` is 32 bits and `wchar_t` 16 bits; the fixed-width types below give the same
// layouts on Linux, where XLOPER12 texts are char16_t.
#ifndef TELMAROK_EXCEL_EXCEL_INTERFACE_H
#define TELMAROK_EXCEL_EXCEL_INTERFACE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(_WIN32) && !defined(_WIN64)
#define XL_CALL __stdcall  // Excel's callbacks and the add-in's entry points on 32-bit Windows
#else
#define XL_CALL
#endif

#if defined(_WIN32)
using XLCHAR = wchar_t;  // one UTF-16 code unit
#else
using XLCHAR = char16_t;
#endif
static_assert(sizeof(XLCHAR) == 2, "XLOPER12 texts are 16-bit code units");

// Value types (the low bits of the type word).
enum : std::uint32_t {
  xltypeNum = 0x0001,
  xltypeStr = 0x0002,
  xltypeBool = 0x0004,
  xltypeRef = 0x0008,
  xltypeErr = 0x0010,
  xltypeFlow = 0x0020,
  xltypeMulti = 0x0040,
  xltypeMissing = 0x0080,
  xltypeNil = 0x0100,
  xltypeSRef = 0x0400,
  xltypeInt = 0x0800,
  xltypeBigData = xltypeStr | xltypeInt,
};

// Ownership flags of the type word.
enum : std::uint32_t {
  xlbitXLFree = 0x1000,   // Excel owns the storage; give it back with xlFree
  xlbitDLLFree = 0x4000,  // the add-in owns it; Excel hands it to xlAutoFree / xlAutoFree12
};

// Both ownership flags; the type word without them is the value type, in either record.
constexpr std::uint32_t xl_ownership_bits = xlbitXLFree | xlbitDLLFree;
constexpr std::uint32_t xl_plain_type(std::uint32_t type_word) { return type_word & ~xl_ownership_bits; }

// Error values (val.err of an xltypeErr value).
enum : int {
  xlerrNull = 0,
  xlerrDiv0 = 7,
  xlerrValue = 15,
  xlerrRef = 23,
  xlerrName = 29,
  xlerrNum = 36,
  xlerrNA = 42,
};

// Function numbers.
enum : int {
  xlCommand = 0x8000,
  xlSpecial = 0x4000,
  xlFree = 0 | xlSpecial,        // 16384
  xlCoerce = 2 | xlSpecial,      // 16386
  xlGetName = 9 | xlSpecial,     // 16393
  xlfRegister = 149,
  xlcMessage = 122 | xlCommand,  // 32890
};

// Return codes of Excel4v / MdCallBack12.
enum : int {
  xlretSuccess = 0,
  xlretAbort = 1,
  xlretInvXlfn = 2,
  xlretInvCount = 4,
  xlretInvXloper = 8,
  xlretStackOvfl = 16,
  xlretFailed = 32,
  xlretUncalced = 64,
};

// The characters of a registration's type text (xlfRegister's third argument): the result's
// letter, then one per argument, and marks. Which API knows each: a letter or mark that an
// API does not know makes Excel refuse the registration under it.
struct XLTypeChar {
  char c;
  bool excel4, excel12;  // known under the Excel 4 API, under the Excel 12 API
  bool mark;             // a mark about the whole function, not a value's type
  const char* meaning;
};
inline constexpr XLTypeChar xl_type_chars[] = {
    {'A', true, true, false, "short Boolean"},
    {'B', true, true, false, "double"},
    {'C', true, true, false, "null-terminated byte text"},
    {'D', true, true, false, "counted byte text"},
    {'E', true, true, false, "pointer to a double"},
    {'F', true, true, false, "null-terminated byte text, changed in place"},
    {'G', true, true, false, "counted byte text, changed in place"},
    {'H', true, true, false, "unsigned 16-bit integer"},
    {'I', true, true, false, "signed 16-bit integer"},
    {'J', true, true, false, "signed 32-bit integer"},
    {'K', true, true, false, "floating-point array"},
    {'L', true, true, false, "pointer to a short Boolean"},
    {'M', true, true, false, "pointer to a 16-bit integer"},
    {'N', true, true, false, "pointer to a 32-bit integer"},
    {'O', true, true, false, "three arrays: rows, columns, doubles"},
    {'P', true, true, false, "XLOPER, a value"},
    {'Q', false, true, false, "XLOPER12, a value"},
    {'R', true, true, false, "XLOPER, a value or a reference"},
    {'U', false, true, false, "XLOPER12, a value or a reference"},
    {'X', true, true, false, "asynchronous call handle"},
    {'!', true, true, true, "volatile: calculated at every recalculation"},
    {'#', true, true, true, "has the rights of a macro sheet function"},
    {'$', false, true, true, "thread-safe"},
    {'&', false, true, true, "cluster-safe"},
    {'%', false, true, false, "after C, D, F, G, K or O: the wide-text or large-array form"},
};

// The entry of a type-text character, or null when it is no letter or mark (digits, which
// name an argument changed in place, are looked at by their own rule).
constexpr const XLTypeChar* xl_type_char(char c) {
  for (const XLTypeChar& t : xl_type_chars)
    if (t.c == c) return &t;
  return nullptr;
}

// The letter of a value record under an API: P (XLOPER) under Excel 4, Q (XLOPER12) under
// Excel 12, '?' under none. The add-in writes '?' in a type text for it until it is bound.
constexpr char xl_value_letter(int api) { return api == 4 ? 'P' : api == 12 ? 'Q' : '?'; }

// The Excel 4 API's limit on the arguments of one call, which the add-in keeps under both APIs.
constexpr int xl_max_arguments = 30;

struct XLREF {
  std::uint16_t rwFirst, rwLast;
  std::uint8_t colFirst, colLast;
};

struct XLREF12 {
  std::int32_t rwFirst, rwLast;
  std::int32_t colFirst, colLast;
};

struct XLMREF;
struct XLMREF12;

struct XLOPER {
  union {
    double num;
    char* str;               // counted byte text: count byte, bytes, (our) zero byte
    std::uint16_t xbool;
    std::uint16_t err;
    std::int16_t w;
    struct {
      std::uint16_t count;
      XLREF ref;
    } sref;
    struct {
      XLMREF* lpmref;
      std::uint32_t idSheet;
    } mref;
    struct {
      XLOPER* lparray;
      std::uint16_t rows;
      std::uint16_t columns;
    } array;
    struct {
      union {
        std::int16_t level;
        std::int16_t tbctrl;
        std::uint32_t idSheet;
      } valflow;
      std::uint16_t rw;
      std::uint8_t col;
      std::uint8_t xlflow;
    } flow;
    struct {
      union {
        std::uint8_t* lpbData;
        void* hdata;
      } h;
      std::int32_t cbData;
    } bigdata;
  } val;
  std::uint16_t xltype;
};

struct XLOPER12 {
  union {
    double num;
    XLCHAR* str;             // counted UTF-16 text: count unit, units, (our) zero unit
    std::int32_t xbool;
    std::int32_t err;
    std::int32_t w;
    struct {
      std::uint16_t count;
      XLREF12 ref;
    } sref;
    struct {
      XLMREF12* lpmref;
      std::uintptr_t idSheet;
    } mref;
    struct {
      XLOPER12* lparray;
      std::int32_t rows;
      std::int32_t columns;
    } array;
    struct {
      union {
        std::int32_t level;
        std::int32_t tbctrl;
        std::uintptr_t idSheet;
      } valflow;
      std::int32_t rw;
      std::int32_t col;
      std::uint8_t xlflow;
    } flow;
    struct {
      union {
        std::uint8_t* lpbData;
        void* hdata;
      } h;
      std::int32_t cbData;
    } bigdata;
  } val;
  std::uint32_t xltype;
};

// What tells the two records apart beyond their fields: the width of the type word and of an
// integer (val.w), the code unit of a text and the longest text.
template <class Record>
struct XLRecordForm;

template <>
struct XLRecordForm<XLOPER> {
  using TypeWord = std::uint16_t;
  using Integer = std::int16_t;
  using Unit = char;  // bytes, in a code page the record does not state
  static constexpr std::size_t max_text = 255;
};

template <>
struct XLRecordForm<XLOPER12> {
  using TypeWord = std::uint32_t;
  using Integer = std::int32_t;
  using Unit = XLCHAR;  // UTF-16
  static constexpr std::size_t max_text = 65535;
};

static_assert(std::is_same_v<decltype(XLOPER::xltype), XLRecordForm<XLOPER>::TypeWord> &&
                  std::is_same_v<decltype(XLOPER12::xltype), XLRecordForm<XLOPER12>::TypeWord>,
              "XLRecordForm: type words");
static_assert(std::is_same_v<decltype(std::declval<XLOPER&>().val.w), XLRecordForm<XLOPER>::Integer> &&
                  std::is_same_v<decltype(std::declval<XLOPER12&>().val.w), XLRecordForm<XLOPER12>::Integer>,
              "XLRecordForm: integers");
static_assert(std::is_same_v<decltype(std::declval<XLOPER&>().val.str), XLRecordForm<XLOPER>::Unit*> &&
                  std::is_same_v<decltype(std::declval<XLOPER12&>().val.str), XLRecordForm<XLOPER12>::Unit*>,
              "XLRecordForm: text units");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(XLOPER) == 16 && offsetof(XLOPER, xltype) == 8, "XLOPER layout (32-bit)");
#else
static_assert(sizeof(XLOPER) == 24 && offsetof(XLOPER, xltype) == 16, "XLOPER layout (64-bit)");
#endif
static_assert(sizeof(XLOPER12) == 32 && offsetof(XLOPER12, xltype) == 24, "XLOPER12 layout");

// Excel4v, exported by xlcall32.dll: (function number, result, count, arguments).
using Excel4vProc = int(XL_CALL*)(int xlfn, XLOPER* result, int count, XLOPER** arguments);
// MdCallBack12, exported by Excel's executable: (function number, count, arguments, result).
using MdCallBack12Proc = int(XL_CALL*)(int xlfn, int count, XLOPER12** arguments, XLOPER12* result);

#endif
