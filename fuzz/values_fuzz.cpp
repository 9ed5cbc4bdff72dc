// The value records on hostile input: texts in both directions through both record forms,
// compared with the reference conversions of reference_utf.h, and records of every type tag
// as Excel could hand them over, read back without reading outside them.
//
// The first byte chooses the case (its low three bits). Built as values_limit_fuzz
// (TELMAROK_FUZZ_PAST_LIMIT), the target puts the input's text just before the 65,535-unit
// limit of an XLOPER12 text, UTF-16 or UTF-8 by the first byte's low bit: such long texts make
// every execution slow, so they have a target of their own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "excel/values.h"
#include "fuzz/reference_utf.h"

using telmarok::XLOper;
using telmarok::XLOper12;

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "values_fuzz: %s\n", what);
    std::abort();
  }
}

std::u16string units_of(const XLCHAR* counted) {
  return std::u16string(reinterpret_cast<const char16_t*>(counted + 1), static_cast<std::uint16_t>(counted[0]));
}

// UTF-16 units from the bytes, low byte first; an odd last byte is a unit of its own.
std::u16string units_from(const std::string& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const unsigned high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | high << 8));
  }
  return units;
}

// A UTF-16 text handed over with a terminator: both records take it up to the first zero unit.
void wide_text(const std::string& bytes) {
  const std::u16string all = units_from(bytes);
  const std::u16string text = all.substr(0, all.find(u'\0'));
  std::vector<XLCHAR> terminated(text.begin(), text.end());
  terminated.push_back(0);

  const XLOper12 wide(terminated.data());
  require((wide.type() & 0xFFF) == xltypeStr, "XLOper12 of a UTF-16 text is a text");
  const std::u16string kept = text.substr(0, 65535);
  require(units_of(wide.val.str) == kept, "XLOper12 keeps the units, cut to 65,535");
  require(wide.val.str[kept.size() + 1] == 0, "XLOper12 text is terminated");
  const std::string utf8 = reference_utf::encode_utf8(reference_utf::decode_utf16(kept));
  require(wide.string_text() == utf8, "XLOper12::string_text is the UTF-8 of its units");
  require(wide.to_string() == utf8, "XLOper12::to_string of a text");

  const XLOper narrow(terminated.data());
  const std::string all_utf8 = reference_utf::encode_utf8(reference_utf::decode_utf16(text));
  require(narrow.string_text() == all_utf8.substr(0, 255), "XLOper keeps the UTF-8 bytes, cut to 255");

  // to_utf8 takes the count it is given, zero units included.
  char* converted = nullptr;
  require(telmarok::to_utf8(reinterpret_cast<const XLCHAR*>(all.data()), static_cast<int>(all.size()), &converted),
          "to_utf8 of a text");
  const std::string expected = reference_utf::encode_utf8(reference_utf::decode_utf16(all));
  require(std::memcmp(converted, expected.data(), expected.size()) == 0 && converted[expected.size()] == 0,
          "to_utf8 is the UTF-8 of every unit counted");
  std::free(converted);
}

// A UTF-8 text (a std::string: zero bytes included) into both records.
void narrow_text(const std::string& bytes) {
  const XLOper12 wide(bytes);
  const std::u16string expected =
      reference_utf::encode_utf16(reference_utf::decode_utf8(bytes.substr(0, 65535)));
  require(units_of(wide.val.str) == expected, "XLOper12 decodes the first 65,535 bytes");
  require(wide.string_text() == reference_utf::encode_utf8(reference_utf::decode_utf16(expected)),
          "XLOper12 text comes back as the UTF-8 of its units");

  const XLOper narrow(bytes);
  const std::string kept = bytes.substr(0, 255);
  require(static_cast<unsigned char>(narrow.val.str[0]) == kept.size(), "XLOper counts its bytes");
  require(narrow.string_text() == kept, "XLOper keeps the bytes, cut to 255");
}

std::uint64_t read_bits(const std::string& bytes, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < 8; ++k) v |= std::uint64_t{at + k < bytes.size() ? static_cast<unsigned char>(bytes[at + k]) : 0u} << (8 * k);
  return v;
}

// A record as Excel might pass one in: any type word, a value part from the input, and for a
// text a block exactly as long as its count says (so reading past it is caught), whatever
// units or bytes it holds, zeros included.
template <typename Record, typename Unit>
void foreign_record(const std::string& bytes, std::uint32_t type_word) {
  Record r;
  const std::uint64_t payload = read_bits(bytes, 0);
  std::memcpy(&r.val, &payload, sizeof payload);
  r.xltype = static_cast<decltype(r.xltype)>(type_word);
  std::vector<Unit> block;
  const std::uint32_t plain = type_word & ~std::uint32_t{0x5000};
  if (plain == xltypeStr) {
    const std::size_t n = std::min<std::size_t>(bytes.size() / sizeof(Unit), sizeof(Unit) == 1 ? 255 : 65535);
    block.resize(n + 1);
    std::memcpy(block.data() + 1, bytes.data(), n * sizeof(Unit));
    block[0] = static_cast<Unit>(n);
    r.val.str = reinterpret_cast<decltype(r.val.str)>(block.data());
  }
  const std::string shown = r.to_string();
  if (plain == xltypeNum) {
    double x;
    std::memcpy(&x, &payload, sizeof x);
    require(shown == telmarok::double_to_text(x), "a number shows as its digits");
  } else if (plain == xltypeBool) {
    require(shown == (r.val.xbool != 0 ? "TRUE" : "FALSE"), "a boolean shows as TRUE or FALSE");
  } else if (plain == xltypeStr) {
    if constexpr (sizeof(Unit) == 1) {
      require(shown == std::string(bytes.data(), block.size() - 1), "an XLOPER text shows its counted bytes");
    } else {
      const std::u16string units(reinterpret_cast<const char16_t*>(block.data() + 1), block.size() - 1);
      require(shown == reference_utf::encode_utf8(reference_utf::decode_utf16(units)),
              "an XLOPER12 text shows the UTF-8 of its counted units");
    }
  }
  (void)r.type_name();
  r.forget();  // not ours to free
}

// Numbers, integers and booleans keep their values; a value returned to Excel is freed by the
// free entry point of its form and only when it carries xlbitDLLFree.
void scalars(const std::string& bytes) {
  const std::uint64_t bits = read_bits(bytes, 0);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  const int i = static_cast<int>(static_cast<std::uint32_t>(bits));
  const XLOper n4(x), i4(i), b4((bits & 1) != 0);
  const XLOper12 n12(x), i12(i), b12((bits & 1) != 0);
  require(std::memcmp(&n4.val.num, &x, sizeof x) == 0 && std::memcmp(&n12.val.num, &x, sizeof x) == 0,
          "a number keeps its bits");
  require(i4.as_int() == static_cast<std::int16_t>(static_cast<std::uint16_t>(i & 0xFFFF)), "an XLOPER integer keeps the low 16 bits");
  require(i12.as_int() == i, "an XLOPER12 integer keeps all 32 bits");
  require(b4.as_bool() == ((bits & 1) != 0) && b12.as_bool() == ((bits & 1) != 0), "a boolean keeps its value");

  const std::string text = bytes.size() > 8 ? bytes.substr(8) : std::string();
  telmarok::XLValue* v4 = telmarok::new_returned_value(4, text);
  telmarok::XLValue* v12 = telmarok::new_returned_value(12, text);
  require(v4 != nullptr && v12 != nullptr, "texts returned in either form");
  const int form = static_cast<int>(bits % 32);
  if (form != 4 && form != 12) require(telmarok::new_returned_value(form, text) == nullptr, "only forms 4 and 12 exist");
  require((v4->xl4.xltype & xlbitDLLFree) != 0 && (v12->xl12.xltype & xlbitDLLFree) != 0, "returned values carry xlbitDLLFree");
  require(v4->xl4.string_text() == text.substr(0, 255), "the returned XLOPER text");
  // The free entry points leave alone what carries no xlbitDLLFree.
  XLOper12 own(text);
  xlAutoFree12(&own);
  XLOper own4(text);
  xlAutoFree(&own4);
  xlAutoFree(&v4->xl4);
  xlAutoFree12(&v12->xl12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
#if defined(TELMAROK_FUZZ_PAST_LIMIT)
  // The fuzzer's text begins 16 units or bytes before the 65,535-unit limit of an XLOPER12.
  constexpr std::size_t filler = 65535 - 16;
  if ((data[0] & 1) == 0) {
    std::string wide(2 * filler, '\0');
    for (std::size_t i = 0; i < filler; ++i) wide[2 * i] = 'x';
    wide_text(wide + bytes);
  } else {
    narrow_text(std::string(filler, 'x') + bytes);
  }
#else
  switch (data[0] & 0x07) {
    case 0: wide_text(bytes); break;
    case 1: narrow_text(bytes); break;
    case 2: foreign_record<XLOper12, XLCHAR>(bytes, static_cast<std::uint32_t>(read_bits(bytes, 8))); break;
    case 3: foreign_record<XLOper, unsigned char>(bytes, static_cast<std::uint16_t>(read_bits(bytes, 8))); break;
    case 4: foreign_record<XLOper12, XLCHAR>(bytes, (data[0] >> 3) & 1 ? xltypeStr : 1u << ((data[0] >> 3) & 15)); break;
    default: scalars(bytes); break;
  }
#endif
  return 0;
}
