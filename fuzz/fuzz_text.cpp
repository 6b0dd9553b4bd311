// Fuzz target: the text conversions of the engine and the checker, without
// files. The first input byte picks the routine under test:
//   0  FormatFixed: the shape of the text and its value (the shown digits are
//      x truncated to dec decimals, give or take one unit of the last one);
//      InvalidOpError exactly when the integer part leaves 64 bits
//   1  StrToFloatDot: always a finite number; '.' and ',' read alike
//   2  ValueToText: the text forms of the standard layout; a number text is
//      stable when formatted again
//   3  the checker's rules: a failing position lies inside the text (a date
//      inside its eight characters)
//   4  extended layout, one field of any type and any stored bytes: the read
//      never fails; its text is accepted by the store and reads back as the
//      same text; so is the text read after storing an arbitrary text
//   5  standard layout, one field of any type and any stored bytes: storing
//      the text read back converges (the second store changes nothing)
// In 4 and 5 a store changes only the field's own bytes of the record.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check/RecordChecker.h"
#include "dbf/DbfFormat.h"
#include "dbf/ExtendedCodec.h"
#include "dbf/NumberText.h"
#include "dbf/TDBF_Data.h"
#include "platform/Clock.h"
#include "platform/Errors.h"

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo52 = 4503599627370496.0;
constexpr std::size_t kMaxText = 400;
const char kExtendedTypes[] = "BCDFILMNPTdG";
const char kStandardTypes[] = "CDLNMFc";

[[noreturn]] void Fail(const char* what, int line) {
    std::fprintf(stderr, "fuzz_text:%d: %s\n", line, what);
    std::abort();
}
#define CHECK(cond) \
    do {            \
        if (!(cond)) Fail(#cond, __LINE__); \
    } while (0)

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a FormatFixed text (blanks, optional '-', digits, '.', digits).
long double ValueOf(const std::string& s) { return std::strtold(s.c_str(), nullptr); }

void FuzzFormatFixed(FuzzedDataProvider& fdp) {
    const std::uint8_t width = fdp.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t dec = fdp.ConsumeIntegralInRange<std::uint8_t>(0, fdp.ConsumeBool() ? 20 : 255);
    double x;
    if (fdp.ConsumeBool()) {
        const std::uint64_t bits = fdp.ConsumeIntegral<std::uint64_t>();
        std::memcpy(&x, &bits, sizeof x);
    } else {
        x = static_cast<double>(fdp.ConsumeIntegralInRange<std::int64_t>(-1000000, 1000000)) /
            std::pow(10.0, fdp.ConsumeIntegralInRange<int>(0, 8));
    }
    const bool fits = x >= -kTwoTo63 && x < kTwoTo63;
    std::string s;
    try {
        s = dbf::FormatFixed(width, dec, x);
    } catch (const plat::InvalidOpError&) {
        CHECK(!fits);
        return;
    }
    CHECK(fits);
    CHECK(s.size() >= width);
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '-') ++i;
    const std::size_t intStart = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    CHECK(i > intStart);
    if (dec == 0) {
        CHECK(i == s.size());
        CHECK(std::strtoll(s.c_str(), nullptr, 10) == static_cast<long long>(x));
        return;
    }
    CHECK(i < s.size() && s[i] == '.');
    CHECK(s.size() - i - 1 == dec);
    for (std::size_t j = i + 1; j < s.size(); ++j) CHECK(IsDigit(s[j]));
    if (dec <= 15 && std::fabs(x) < 1e15) {
        const long double unit = std::pow(10.0L, -static_cast<int>(dec));
        const long double slack = unit * 1.0001L + std::fabs(static_cast<long double>(x)) * 1e-15L;
        CHECK(std::fabs(ValueOf(s) - static_cast<long double>(x)) <= slack);
    }
}

void FuzzStrToFloatDot(FuzzedDataProvider& fdp) {
    const std::string text = fdp.ConsumeRandomLengthString(kMaxText);
    const double v = dbf::StrToFloatDot(text);
    CHECK(std::isfinite(v));
    if (text.find(',') != std::string::npos) return;
    std::string comma = text;
    const std::size_t dot = comma.find('.');
    if (dot == std::string::npos) return;
    comma[dot] = ',';
    const double w = dbf::StrToFloatDot(comma);
    CHECK(std::memcmp(&v, &w, sizeof v) == 0);
}

// A table object without files, for the conversions that work on the record
// buffer and the catalogue alone.
dbf::TDBF_Data& Bare() {
    static dbf::TDBF_Data t("/nonexistent-dbfcheck-dir/t", "r", 0, false, false);
    return t;
}

plat::Variant ConsumeValue(FuzzedDataProvider& fdp) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: return plat::Variant::FromBool(fdp.ConsumeBool());
        case 1: return plat::Variant::FromInt(fdp.ConsumeIntegral<std::int64_t>());
        case 2: return plat::Variant::FromDouble(fdp.ConsumeFloatingPoint<double>());
        case 3: return plat::Variant::FromDateTime(fdp.ConsumeFloatingPointInRange<double>(-700000.0, 3000000.0));
        case 4: return plat::Variant();
        default: return plat::Variant(fdp.ConsumeRandomLengthString(kMaxText));
    }
}

// A number text is formatted again unchanged when the double carries every
// digit of it with room to spare.
bool NumberIsExact(double x, std::uint8_t dec) {
    return dec <= 15 && std::fabs(x) * std::pow(10.0, dec + 1) < kTwoTo52;
}

void FuzzValueToText(FuzzedDataProvider& fdp) {
    dbf::TDBF_Data& t = Bare();
    const char type = fdp.ConsumeBool() ? kStandardTypes[fdp.ConsumeIntegralInRange<int>(0, 6)]
                                        : static_cast<char>(fdp.ConsumeIntegral<std::uint8_t>());
    const std::uint16_t width = fdp.ConsumeIntegral<std::uint16_t>();
    const std::uint8_t len = width & 0xFF, dec = width >> 8;
    const plat::Variant value = ConsumeValue(fdp);
    std::string r;
    try {
        r = t.ValueToText(value, type, width);
    } catch (const plat::DateConversionError&) {
        CHECK(type == 'D');
        return;
    } catch (const plat::InvalidOpError&) {
        CHECK(type == 'N');
        return;
    }
    switch (type) {
        case 'L': CHECK(r == "T" || r == "F"); break;
        case 'D':
            if (!r.empty()) {
                CHECK(r.size() == 8);
                for (char c : r) CHECK(IsDigit(c));
                CHECK(plat::IsValidDate(std::atoi(r.substr(0, 4).c_str()), std::atoi(r.substr(4, 2).c_str()),
                                        std::atoi(r.substr(6, 2).c_str())));
                CHECK(t.ValueToText(plat::Variant(r), 'D', width) == r);
            }
            break;
        case 'N': {
            CHECK(r.size() >= len);
            const double x = dbf::StrToFloatDot(r);
            if (NumberIsExact(x, dec)) CHECK(t.ValueToText(plat::Variant(r), 'N', width) == r);
            break;
        }
        default:
            if (value.IsText()) CHECK(r == value.Text());
            break;
    }
}

void FuzzRules(FuzzedDataProvider& fdp) {
    const std::uint8_t dec = fdp.ConsumeIntegral<std::uint8_t>();
    const std::string text = fdp.ConsumeRandomLengthString(kMaxText);
    CHECK(CheckText(text) <= text.size());
    CHECK(CheckDate(text) <= 8);
    CHECK(CheckLogical(text) <= 1);
    CHECK(CheckNumeric(text, dec) <= text.size());
}

// Bytes a field occupies in the record buffer.
std::size_t Occupied(const dbf::TDBF_FieldRec& f, bool extended) {
    if (!extended) return f.Len;
    if (f.FieldType == 'P' && f.Len == 255) return 256;
    return f.Size;
}

// Sets the bare table up with one field from a descriptor and a record
// buffer filled from the input.
dbf::TDBF_FieldRec OneField(FuzzedDataProvider& fdp, bool extended) {
    dbf::TDBF_Data& t = Bare();
    const char* types = extended ? kExtendedTypes : kStandardTypes;
    const int ntypes = static_cast<int>(std::strlen(types));
    std::uint8_t desc[dbf::kDescriptorSize] = {'F'};
    desc[dbf::kDescType] = static_cast<std::uint8_t>(types[fdp.ConsumeIntegralInRange<int>(0, ntypes - 1)]);
    desc[dbf::kDescLen] = fdp.ConsumeIntegral<std::uint8_t>();
    desc[dbf::kDescDec] = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<std::uint8_t>(0, 4)
                                            : fdp.ConsumeIntegral<std::uint8_t>();
    dbf::ClearFields(t.FFields);
    CHECK(dbf::AddField(t.FFields, desc, extended));
    const dbf::TDBF_FieldRec f = dbf::FieldInfo(t.FFields, 0);
    t.FExtended = extended;
    t.FWritable = true;
    t.AsText = true;
    t.CodePage = fdp.ConsumeIntegralInRange<std::uint8_t>(0, 2);
    // Most buffers hold the field; some end inside it, as a damaged record
    // length makes them.
    std::size_t size = f.Offset + Occupied(f, extended) + 1;
    if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0) size = fdp.ConsumeIntegralInRange<std::size_t>(1, size);
    t.FBuffer.assign(size, ' ');
    for (std::size_t i = 0; i < size && fdp.remaining_bytes() > 0; ++i) t.FBuffer[i] = fdp.ConsumeIntegral<std::uint8_t>();
    return f;
}

std::string ReadText() {
    const plat::Variant v = Bare().GetValue(0);
    CHECK(v.IsText());
    return v.Text();
}

// Stores v into field 0 and checks that no byte outside the field changed.
void Store(const plat::Variant& v, const dbf::TDBF_FieldRec& f, bool extended) {
    dbf::TDBF_Data& t = Bare();
    const std::vector<std::uint8_t> before = t.FBuffer;
    t.SetValue(0, v);
    CHECK(t.FBuffer.size() == before.size());
    const std::size_t first = f.Offset, end = first + Occupied(f, extended);
    for (std::size_t j = 0; j < before.size(); ++j)
        if (j < first || j >= end) CHECK(t.FBuffer[j] == before[j]);
}

// False for the text of stored data that is no valid number, date or time,
// which no store reads back.
bool Shows(const std::string& text, char type) {
    const bool valued = type != 0 && std::strchr("DTdFNI", type) != nullptr;
    return !valued || text.empty() || text[0] != dbf::kInvalidValueMark;
}

void FuzzExtendedField(FuzzedDataProvider& fdp) {
    const dbf::TDBF_FieldRec f = OneField(fdp, true);
    const std::string arbitrary = fdp.ConsumeRandomLengthString(kMaxText);
    const bool packedFits = f.FieldType != 'P' || Bare().FBuffer.size() <= f.Offset ||
                            Bare().FBuffer[f.Offset] <= f.Len;

    const std::string text1 = ReadText();
    Store(plat::Variant(text1), f, true);
    if (Shows(text1, f.FieldType) && packedFits) CHECK(ReadText() == text1);

    try {
        Store(plat::Variant(arbitrary), f, true);
    } catch (const plat::OverflowError&) {
        CHECK(f.FieldType == 'F' || f.FieldType == 'N');
        return;
    }
    const std::string text3 = ReadText();
    Store(plat::Variant(text3), f, true);
    if (Shows(text3, f.FieldType)) CHECK(ReadText() == text3);
}

void FuzzStandardField(FuzzedDataProvider& fdp) {
    const dbf::TDBF_FieldRec f = OneField(fdp, false);
    // A field cut by the end of the buffer loses the right end of what is
    // stored: a right-aligned number its digits, a date (like a date field
    // narrower than 8) its day, so that the text no longer is a date.
    const bool whole = std::size_t(f.Offset) + f.Len <= Bare().FBuffer.size();
    std::string text = ReadText();
    for (int round = 0; round < 2; ++round) {
        try {
            Store(plat::Variant(text), f, false);
        } catch (const plat::DateConversionError&) {
            CHECK(f.FieldType == 'D' && (round == 0 || !whole || f.Len < 8));
            return;
        } catch (const plat::InvalidOpError&) {
            CHECK(round == 0 && f.FieldType == 'N');
            return;
        }
        text = ReadText();
    }
    Store(plat::Variant(text), f, false);
    const std::string again = ReadText();
    const bool exact = f.FieldType != 'N' || NumberIsExact(dbf::StrToFloatDot(text), f.Dec);
    if (whole && exact && again != text) {
        std::fprintf(stderr, "type %c len %u dec %u: '%s' became '%s'\n", f.FieldType, f.Len, f.Dec,
                     text.c_str(), again.c_str());
        Fail("a stored text did not read back", __LINE__);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    switch (fdp.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: FuzzFormatFixed(fdp); break;
        case 1: FuzzStrToFloatDot(fdp); break;
        case 2: FuzzValueToText(fdp); break;
        case 3: FuzzRules(fdp); break;
        case 4: FuzzExtendedField(fdp); break;
        default: FuzzStandardField(fdp); break;
    }
    return 0;
}
