#include "excel/values.h"

#include <cstdio>
#include <cstring>

namespace telmarok {

int excel_api_version = 0;

namespace {

constexpr std::size_t max_xloper_text = 255;
constexpr std::size_t max_xloper12_text = 65535;

// Type words with xlbitXLFree and xlbitDLLFree cleared.
std::uint32_t plain_type(std::uint16_t type) { return type & 0xAFFFu; }
std::uint32_t plain_type(std::uint32_t type) { return type & ~std::uint32_t{0x5000}; }

std::size_t wide_length(const XLCHAR* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// UTF-8 to UTF-16. Writes to `out` when it is not null and returns the number of units.
// A sequence that is invalid, or cut short by the end of the input, gives one U+FFFD for its
// longest valid beginning (at least one byte), so no more units come out than bytes go in.
std::size_t decode_utf8(const unsigned char* s, std::size_t length, XLCHAR* out) {
  std::size_t units = 0;
  auto put = [&](std::uint32_t unit) {
    if (out != nullptr) out[units] = static_cast<XLCHAR>(unit);
    ++units;
  };
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      put(lead);
      ++i;
      continue;
    }
    std::size_t need;
    std::uint32_t code;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      code = lead & 0x0Fu;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      code = lead & 0x07u;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      put(0xFFFD);
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k <= need && i + k < length; ++k) {
      const unsigned char c = s[i + k];
      const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (c < lo || c > hi) break;
      code = (code << 6) | (c & 0x3Fu);
    }
    if (k <= need) {
      put(0xFFFD);
      i += k;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      put(0xD800 + (code >> 10));
      put(0xDC00 + (code & 0x3FF));
    } else {
      put(code);
    }
    i += need + 1;
  }
  return units;
}

// Reading back, shared by both records.
template <typename Record>
std::string record_to_string(const Record& r) {
  switch (plain_type(r.xltype)) {
    case xltypeNum:
      return double_to_text(r.val.num);
    case xltypeStr:
      return r.string_text();
    case xltypeBool:
      return r.val.xbool != 0 ? "TRUE" : "FALSE";
    case xltypeInt:
      return double_to_text(static_cast<double>(r.as_int()));
    case xltypeErr:
    case xltypeMulti:
    case xltypeMissing:
    case xltypeNil:
    case xltypeBigData:
      return std::string("<") + xltype_name(r.type()) + ">";
    default:
      return "unsupported XLOper type";
  }
}

}  // namespace

const char* xltype_name(int code) {
  if (code < 0) return "<unknown>";
  switch (static_cast<std::uint32_t>(code) & ~std::uint32_t{0x5000}) {
    case xltypeNum: return "number";
    case xltypeStr: return "string";
    case xltypeBool: return "boolean";
    case xltypeErr: return "#err";
    case xltypeMulti: return "array";
    case xltypeMissing: return "missing";
    case xltypeNil: return "nil";
    case xltypeInt: return "integer";
    case xltypeBigData: return "binary";
    default: return "<unknown>";
  }
}

std::string double_to_text(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0.17g", x);
  return buffer;
}

// XLOper ------------------------------------------------------------------------------------

XLOper::XLOper() { xltype = xltypeNil; }
XLOper::XLOper(XLTypeCode type) { build_type(type.code); }
XLOper::XLOper(double x) { build(x); }
XLOper::XLOper(int i) { build(i); }
XLOper::XLOper(bool b) { build(b); }
XLOper::XLOper(const char* text) {
  if (text == nullptr) xltype = xltypeNil; else build(text, std::strlen(text));
}
XLOper::XLOper(const std::string& text) { build(text.data(), text.size()); }
XLOper::XLOper(const XLCHAR* text) { build(text); }
XLOper::~XLOper() { release(); }

void XLOper::build_type(std::uint32_t code) { xltype = static_cast<std::uint16_t>(code); }
void XLOper::build(double x) {
  val.num = x;
  xltype = xltypeNum;
}
void XLOper::build(int i) {
  val.w = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned>(i) & 0xFFFFu));
  xltype = xltypeInt;
}
void XLOper::build(bool b) {
  val.xbool = b ? 1 : 0;
  xltype = xltypeBool;
}
void XLOper::build(const char* text, std::size_t length) {
  const std::size_t n = length < max_xloper_text ? length : max_xloper_text;
  char* block = new char[n + 2];
  block[0] = static_cast<char>(static_cast<unsigned char>(n));
  std::memcpy(block + 1, text, n);
  block[n + 1] = 0;
  val.str = block;
  xltype = xltypeStr;
}
void XLOper::build(const XLCHAR* text) {
  char* utf8 = nullptr;
  if (text == nullptr || !to_utf8(text, static_cast<int>(wide_length(text)), &utf8)) {
    xltype = xltypeNil;
    return;
  }
  try {
    build(utf8, std::strlen(utf8));
  } catch (...) {
    delete[] utf8;
    throw;
  }
  delete[] utf8;
}

void XLOper::release() {
  const std::uint32_t t = plain_type(xltype);
  if (t == xltypeStr) {
    delete[] val.str;
    val.str = nullptr;
  } else if (t == xltypeMulti) {
    delete[] static_cast<XLOper*>(val.array.lparray);
    val.array.lparray = nullptr;
  }
  xltype = xltypeNil;
}

void XLOper::forget() { xltype = xltypeNil; }
int XLOper::type() const { return xltype; }
std::string XLOper::string_text() const {
  const std::size_t n = static_cast<unsigned char>(val.str[0]);
  return std::string(val.str + 1, n);
}
std::string XLOper::to_string() const { return record_to_string(*this); }
const char* XLOper::type_name() const { return xltype_name(type()); }
bool XLOper::as_bool() const { return val.xbool != 0; }
int XLOper::as_int() const { return val.w; }

// XLOper12 ----------------------------------------------------------------------------------

XLOper12::XLOper12() { xltype = xltypeNil; }
XLOper12::XLOper12(XLTypeCode type) { build_type(type.code); }
XLOper12::XLOper12(double x) { build(x); }
XLOper12::XLOper12(int i) { build(i); }
XLOper12::XLOper12(bool b) { build(b); }
XLOper12::XLOper12(const char* text) {
  if (text == nullptr) xltype = xltypeNil; else build(text, std::strlen(text));
}
XLOper12::XLOper12(const std::string& text) { build(text.data(), text.size()); }
XLOper12::XLOper12(const XLCHAR* text) { build(text); }
XLOper12::~XLOper12() { release(); }

void XLOper12::build_type(std::uint32_t code) { xltype = code; }
void XLOper12::build(double x) {
  val.num = x;
  xltype = xltypeNum;
}
void XLOper12::build(int i) {
  val.w = i;
  xltype = xltypeInt;
}
void XLOper12::build(bool b) {
  val.xbool = b ? 1 : 0;
  xltype = xltypeBool;
}
void XLOper12::build(const char* text, std::size_t length) {
  const std::size_t bytes = length < max_xloper12_text ? length : max_xloper12_text;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const std::size_t n = decode_utf8(s, bytes, nullptr);
  XLCHAR* block = new XLCHAR[n + 2];
  block[0] = static_cast<XLCHAR>(n);
  decode_utf8(s, bytes, block + 1);
  block[n + 1] = 0;
  val.str = block;
  xltype = xltypeStr;
}
void XLOper12::build(const XLCHAR* text) {
  if (text == nullptr) {
    xltype = xltypeNil;
    return;
  }
  const std::size_t length = wide_length(text);
  const std::size_t n = length < max_xloper12_text ? length : max_xloper12_text;
  XLCHAR* block = new XLCHAR[n + 2];
  block[0] = static_cast<XLCHAR>(n);
  std::memcpy(block + 1, text, n * sizeof(XLCHAR));
  block[n + 1] = 0;
  val.str = block;
  xltype = xltypeStr;
}

void XLOper12::release() {
  const std::uint32_t t = plain_type(xltype);
  if (t == xltypeStr) {
    delete[] val.str;
    val.str = nullptr;
  } else if (t == xltypeMulti) {
    delete[] static_cast<XLOper12*>(val.array.lparray);
    val.array.lparray = nullptr;
  }
  xltype = xltypeNil;
}

void XLOper12::forget() { xltype = xltypeNil; }
int XLOper12::type() const { return static_cast<int>(xltype); }
std::string XLOper12::string_text() const {
  const int n = static_cast<std::uint16_t>(val.str[0]);
  char* utf8 = nullptr;
  to_utf8(val.str + 1, n, &utf8);
  std::string text;
  try {
    text = utf8;
  } catch (...) {
    delete[] utf8;
    throw;
  }
  delete[] utf8;
  return text;
}
std::string XLOper12::to_string() const { return record_to_string(*this); }
const char* XLOper12::type_name() const { return xltype_name(type()); }
bool XLOper12::as_bool() const { return val.xbool != 0; }
int XLOper12::as_int() const { return val.w; }

// XLValue -----------------------------------------------------------------------------------

// Each operation acts on the member that excel_api_version selects, or does nothing.
#define TELMAROK_ON_LIVE(call)                      \
  do {                                              \
    if (excel_api_version == 4) xl4.call;           \
    else if (excel_api_version == 12) xl12.call;    \
  } while (false)

XLValue::XLValue() { TELMAROK_ON_LIVE(build_type(xltypeNil)); }
XLValue::XLValue(XLTypeCode type) { TELMAROK_ON_LIVE(build_type(type.code)); }
XLValue::XLValue(double x) { TELMAROK_ON_LIVE(build(x)); }
XLValue::XLValue(int i) { TELMAROK_ON_LIVE(build(i)); }
XLValue::XLValue(bool b) { TELMAROK_ON_LIVE(build(b)); }
XLValue::XLValue(const char* text) {
  if (text == nullptr) TELMAROK_ON_LIVE(build_type(xltypeNil));
  else TELMAROK_ON_LIVE(build(text, std::strlen(text)));
}
XLValue::XLValue(const std::string& text) { TELMAROK_ON_LIVE(build(text.data(), text.size())); }
XLValue::XLValue(const XLCHAR* text) { TELMAROK_ON_LIVE(build(text)); }
XLValue::XLValue(Missing) {
  TELMAROK_ON_LIVE(build_type(xltypeNil));
  xl4.xltype = xltypeMissing;
  xl12.xltype = xltypeMissing;
}
XLValue::XLValue(int form, const std::string& text) {
  xl4.xltype = xltypeNil;
  xl12.xltype = xltypeNil;
  if (form == 4) {
    xl4.build(text.data(), text.size());
    set_dll_free(&xl4);
  } else {
    xl12.build(text.data(), text.size());
    set_dll_free(&xl12);
  }
}
XLValue::~XLValue() { TELMAROK_ON_LIVE(release()); }

void XLValue::forget() { TELMAROK_ON_LIVE(forget()); }

int XLValue::type() const {
  if (excel_api_version == 4) return xl4.type();
  if (excel_api_version == 12) return xl12.type();
  return -1;
}

XLOper* set_dll_free(XLOper* p) {
  if (p != nullptr) p->xltype = static_cast<std::uint16_t>(p->xltype | xlbitDLLFree);
  return p;
}

XLOper12* set_dll_free(XLOper12* p) {
  if (p != nullptr) p->xltype |= xlbitDLLFree;
  return p;
}

XLValue* set_dll_free(XLValue* p) {
  if (p != nullptr) {
    if (excel_api_version == 4) set_dll_free(&p->xl4);
    else if (excel_api_version == 12) set_dll_free(&p->xl12);
  }
  return p;
}

std::string XLValue::string_text() const {
  if (excel_api_version == 4) return xl4.string_text();
  if (excel_api_version == 12) return xl12.string_text();
  return "unsupported API version (" + double_to_text(excel_api_version) + ")";
}

std::string XLValue::to_string() const {
  if (excel_api_version == 4) return xl4.to_string();
  if (excel_api_version == 12) return xl12.to_string();
  return "unsupported XLOper type";
}

const char* XLValue::type_name() const { return xltype_name(type()); }

bool XLValue::as_bool() const {
  if (excel_api_version == 4) return xl4.as_bool();
  if (excel_api_version == 12) return xl12.as_bool();
  return false;
}

int XLValue::as_int() const {
  if (excel_api_version == 4) return xl4.as_int();
  if (excel_api_version == 12) return xl12.as_int();
  return -1;
}

#undef TELMAROK_ON_LIVE

XLValue missing_value{XLValue::Missing{}};

// Values handed to Excel ----------------------------------------------------------------------

XLValue* new_returned_value(int form, const std::string& text) {
  if (form != 4 && form != 12) return nullptr;
  return new XLValue(form, text);
}

// The Add-in Manager values are the XLOper or XLOper12 member of a heap XLValue, and a union
// and its members share one address.
void delete_returned(XLOper* p) {
  p->release();
  delete reinterpret_cast<XLValue*>(p);
}

void delete_returned(XLOper12* p) {
  p->release();
  delete reinterpret_cast<XLValue*>(p);
}

}  // namespace telmarok

using telmarok::XLOper;
using telmarok::XLOper12;

extern "C" void XL_CALL xlAutoFree(XLOPER* p) {
  if (p == nullptr || (p->xltype & xlbitDLLFree) == 0) return;
  telmarok::delete_returned(static_cast<XLOper*>(p));
}

extern "C" void XL_CALL xlAutoFree12(XLOPER12* p) {
  if (p == nullptr || (p->xltype & xlbitDLLFree) == 0) return;
  telmarok::delete_returned(static_cast<XLOper12*>(p));
}
