// Field values of the extended binary record layout (version byte with its low
// 7 bits set): reading a field of FBuffer into a value or its text, and
// storing a value into it.
//
// The storage of each type is tabled in ExtendedCodec.h, which also holds
// the encodings. A field whose Size does not suit its type letter is treated
// as not interpreted.
//
// Texts (text mode): the codec's forms for numbers, dates and times; "T" and
// "F" for logicals; the text types converted by CodePage and trimmed of
// blanks (0x00, tab, line feed, carriage return, space) at both ends. Other
// control bytes are kept, so that the content rules see them.
//
// Storing a text that equals the field's own text leaves the field's bytes as
// they are: a record stored back with untouched fields keeps them byte for
// byte, also where the text cannot show the whole stored value (more digits
// than the decimals show, a damaged value, blanks around a text).
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dbf/ByteOrder.h"
#include "dbf/CodePageTable.h"
#include "dbf/DbfFormat.h"
#include "dbf/ExtendedCodec.h"
#include "dbf/FieldText.h"
#include "dbf/TDBF_Data.h"
#include "platform/Clock.h"

namespace dbf {

namespace {

enum class Coding { None, BinaryMemo, Memo, Chars, XorChars, Date, Time, DateTime, Float, Fixed, Integer, Logical };

bool IsIntegerSize(std::size_t size) { return size >= 1 && size <= kMaxIntegerSize; }

Coding CodingOf(const TDBF_FieldRec& f) {
    switch (f.FieldType) {
        case kTypeBinaryMemo: return f.Size == kMemoRefSize ? Coding::BinaryMemo : Coding::None;
        case kTypeMemo: return f.Size == kMemoRefSize ? Coding::Memo : Coding::None;
        case kTypeChar: return f.Size > 0 ? Coding::Chars : Coding::None;
        case kTypeXorText: return f.Size > 0 ? Coding::XorChars : Coding::None;
        case kTypeDate: return f.Size == kDayNumberSize ? Coding::Date : Coding::None;
        case kTypeTime: return f.Size == kTimeMsSize ? Coding::Time : Coding::None;
        case kTypeDateTime: return f.Size == kDateTimeSize ? Coding::DateTime : Coding::None;
        case kTypeFloat: return IsFloatSize(f.Size) ? Coding::Float : Coding::None;
        case kTypeNumeric:
            if (f.Dec > 0) return IsFloatSize(f.Size) ? Coding::Fixed : Coding::None;
            return IsIntegerSize(f.Size) ? Coding::Integer : Coding::None;
        case kTypeInteger: return IsIntegerSize(f.Size) ? Coding::Integer : Coding::None;
        case kTypeLogical: return f.Size == kLogicalSize ? Coding::Logical : Coding::None;
        default: return Coding::None;
    }
}

// Texts are read and stored in part when a damaged catalogue puts the field
// partly beyond the buffer; the binary encodings need all their bytes.
bool ReadsInPart(Coding c) { return c == Coding::Chars || c == Coding::XorChars; }

// The part of FBuffer that the field covers: empty when it starts beyond the
// buffer, shorter than Size when it reaches past its end.
std::span<std::uint8_t> FieldBytes(ar_buf& buffer, const TDBF_FieldRec& f) {
    if (f.Offset >= buffer.size()) return {};
    const std::size_t n = std::min<std::size_t>(f.Size, buffer.size() - f.Offset);
    return {buffer.data() + f.Offset, n};
}

std::string Trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsTrimmedByte(s[b])) ++b;
    while (e > b && IsTrimmedByte(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// A text of the file as the program sees it: converted by the code page,
// then trimmed.
std::string DeliverText(std::string fileText, std::uint8_t codePage) {
    ConvertRead(fileText, codePage);
    return Trimmed(fileText);
}

// A value's text as the file keeps it: trimmed, then converted by the code page.
std::string ValueAsText(const Variant& value, std::uint8_t codePage) {
    std::string text = Trimmed(value.ToText());
    ConvertStored(text, codePage);
    return text;
}

std::int32_t LoadI32(std::span<const std::uint8_t> b) { return static_cast<std::int32_t>(LoadU32(b.data())); }

Variant ReadField(TDBF_Data& table, const TDBF_FieldRec& f, bool asText) {
    const Coding coding = CodingOf(f);
    const std::span<std::uint8_t> bytes = FieldBytes(table.FBuffer, f);
    if (coding == Coding::None || bytes.empty()) return Variant("");
    if (!ReadsInPart(coding) && bytes.size() != f.Size) return Variant("");

    switch (coding) {
        case Coding::BinaryMemo: {
            const std::uint32_t block = LoadU32(bytes.data());
            return block ? Variant(table.ReadMemo(block)) : Variant("");
        }
        case Coding::Memo: {
            const std::uint32_t block = LoadU32(bytes.data());
            return block ? Variant(DeliverText(table.ReadMemo(block), table.CodePage)) : Variant("");
        }
        case Coding::Chars: {
            const void* nul = std::memchr(bytes.data(), 0, bytes.size());
            const std::size_t n = nul ? static_cast<const std::uint8_t*>(nul) - bytes.data() : bytes.size();
            return Variant(DeliverText(std::string(reinterpret_cast<const char*>(bytes.data()), n), table.CodePage));
        }
        case Coding::XorChars: {
            // A count above the stored characters reads only those stored.
            const std::uint8_t n = bytes[kXorCountByte];
            const std::size_t count = std::min<std::size_t>(n, bytes.size() - kXorTextStart);
            std::string text(count, '\0');
            for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>(bytes[kXorTextStart + i] ^ n);
            return Variant(DeliverText(std::move(text), table.CodePage));
        }
        case Coding::Date: {
            const std::int64_t day = LoadI32(bytes);
            return asText ? Variant(DateText(day)) : Variant::FromDateTime(static_cast<double>(day - kDateTimeEpochDay));
        }
        case Coding::Time: {
            const std::int64_t ms = LoadI32(bytes);
            return asText ? Variant(TimeText(ms)) : Variant::FromDateTime(DecodeDateTime(DateTimePart::Time, bytes));
        }
        case Coding::DateTime: {
            const double v = DecodeDateTime(DateTimePart::DateAndTime, bytes);
            return asText ? Variant(DateTimeText(v)) : Variant::FromDateTime(v);
        }
        case Coding::Float:
        case Coding::Fixed: {
            const double v = DecodeFloat(bytes);
            if (!asText) return Variant::FromDouble(v);
            return Variant(coding == Coding::Fixed ? FixedText(v, f.Dec) : FloatText(v, bytes.size()));
        }
        case Coding::Integer: {
            const std::int64_t v = DecodeInteger(bytes);
            return asText ? Variant(IntegerText(v)) : Variant::FromInt(v);
        }
        case Coding::Logical: {
            const bool b = bytes[0] != 0;
            return asText ? Variant(BoolText(b)) : Variant::FromBool(b);
        }
        case Coding::None: break;
    }
    return Variant("");
}

// ---- values to store ------------------------------------------------------

bool IsStorableDateTime(double v) {
    DayTime dt;
    return SplitDateTime(v, dt) && IsCalendarDay(dt.Day);
}

// The value as a date-time: a date-time as it is, anything else through its
// text; a text that is no date or time gives the current date, time of day or
// both, as the part asks.
double DateTimeOf(const Variant& value, DateTimePart part) {
    double v = 0;
    if (value.Kind() == plat::VarKind::DateTime) {
        if (IsStorableDateTime(value.Double())) return value.Double();
    } else if (ReadDateTime(value.ToText(), v)) {
        return v;
    }
    switch (part) {
        case DateTimePart::Date: {
            const plat::Ymd today = plat::Today();
            return plat::EncodeDate(today.year, today.month, today.day);
        }
        case DateTimePart::Time: return static_cast<double>(plat::TimeOfDayMs()) / static_cast<double>(kMsPerDay);
        case DateTimePart::DateAndTime: return plat::Now();
    }
    return 0;
}

// A number: a double or an integer as it is, anything else through its text,
// 0 when that is no number.
double NumberOf(const Variant& value) {
    if (value.Kind() == plat::VarKind::Double) return value.Double();
    if (value.Kind() == plat::VarKind::Int) return static_cast<double>(value.Int());
    double v = 0;
    return ReadNumber(value.ToText(), v) ? v : 0.0;
}

std::int64_t IntegerOf(const Variant& value) {
    if (value.Kind() == plat::VarKind::Int) return value.Int();
    std::int64_t v = 0;
    return ReadInteger(value.ToText(), v) ? v : 0;
}

// Equality with the Boolean true: a Boolean as it is, a number when it is not
// 0, a text when it begins with 1 T Y t y (as the standard layout reads it).
bool TruthOf(const Variant& value) {
    switch (value.Kind()) {
        case plat::VarKind::Bool: return value.Bool();
        case plat::VarKind::Int: return value.Int() != 0;
        case plat::VarKind::Double:
        case plat::VarKind::DateTime: return value.Double() != 0;
        case plat::VarKind::Text: return TextIsTrue(value.Text());
        case plat::VarKind::Empty: return false;
    }
    return false;
}

void StoreMemoRef(std::span<std::uint8_t> bytes, std::uint32_t block) { StoreU32(bytes.data(), block); }

}  // namespace

Variant TDBF_Data::GetFieldValueExtended(const TDBF_FieldRec& entry) { return ReadField(*this, entry, AsText); }

void TDBF_Data::SetFieldValueExtended(const Variant& value, const TDBF_FieldRec& field) {
    const Coding coding = CodingOf(field);
    const std::span<std::uint8_t> bytes = FieldBytes(FBuffer, field);
    if (coding == Coding::None || bytes.empty()) return;
    if (!ReadsInPart(coding) && bytes.size() != field.Size) return;

    // The field's own text stores nothing: its bytes stay as they are.
    if (value.IsText() && value.Text() == ReadField(*this, field, true).Text()) return;

    switch (coding) {
        case Coding::BinaryMemo: {
            const std::uint32_t old = LoadU32(bytes.data());
            const std::string text = value.ToText();
            StoreMemoRef(bytes, text.empty() ? 0 : WriteMemo(old, text));
            break;
        }
        case Coding::Memo: {
            const std::uint32_t old = LoadU32(bytes.data());
            const std::string text = ValueAsText(value, CodePage);
            StoreMemoRef(bytes, text.empty() ? 0 : WriteMemo(old, text));
            break;
        }
        case Coding::Chars:
        case Coding::XorChars: {
            // Encoded in full, then the part that lies in the buffer copied.
            std::vector<std::uint8_t> image(field.Size, 0);
            std::string text = ValueAsText(value, CodePage);
            if (coding == Coding::Chars) {
                std::copy_n(text.begin(), std::min(text.size(), image.size()), image.begin());
            } else {
                const std::size_t room = std::min<std::size_t>(field.Len, image.size() - kXorTextStart);
                if (text.size() > room) text.resize(room);
                const std::uint8_t n = static_cast<std::uint8_t>(text.size());
                image[kXorCountByte] = n;
                for (std::size_t i = 0; i < text.size(); ++i)
                    image[kXorTextStart + i] = static_cast<std::uint8_t>(text[i]) ^ n;
            }
            std::copy_n(image.begin(), bytes.size(), bytes.begin());
            break;
        }
        case Coding::Date: EncodeDateTime(DateTimePart::Date, DateTimeOf(value, DateTimePart::Date), bytes); break;
        case Coding::Time: EncodeDateTime(DateTimePart::Time, DateTimeOf(value, DateTimePart::Time), bytes); break;
        case Coding::DateTime:
            EncodeDateTime(DateTimePart::DateAndTime, DateTimeOf(value, DateTimePart::DateAndTime), bytes);
            break;
        case Coding::Float:
        case Coding::Fixed: EncodeFloat(bytes, NumberOf(value)); break;  // raises on overflow, bytes kept
        case Coding::Integer: EncodeInteger(bytes, IntegerOf(value)); break;
        case Coding::Logical: bytes[0] = TruthOf(value) ? kStoredTrue : kStoredFalse; break;
        case Coding::None: break;
    }
}

}  // namespace dbf
