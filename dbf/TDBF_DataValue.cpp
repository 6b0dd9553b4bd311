// Storing field values into the record buffer, standard text layout.
//
// Field texts of the standard layout, exactly Len bytes each (a longer text
// keeps its leftmost Len characters):
//   N  fixed-point number right-aligned (spaces on the left), '.' as the
//      point, Dec decimals; no point when Dec is 0
//   D  YYYYMMDD, then spaces; all spaces for a blank date
//   L  "T" or "F", then spaces
//   M  the number of the memo's first .dbt block, decimal, right-aligned
//      (spaces on the left); all spaces when the field refers to no memo
//   other letters: the text, then spaces
//
// Nothing here writes the .dbf: the buffer reaches the file through
// WriteRecord. A memo text goes to the .dbt at once, through WriteMemo.
#include <algorithm>
#include <cstring>
#include <string>

#include "dbf/ByteOrder.h"
#include "dbf/CodePageTable.h"
#include "dbf/DbfFormat.h"
#include "dbf/FieldText.h"
#include "dbf/NumberText.h"
#include "dbf/TDBF_Data.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/File.h"

namespace dbf {

namespace {

constexpr char kBlank = ' ';

constexpr unsigned kWidthDecShift = 8;  // width word: Len + 256 * Dec
constexpr std::uint16_t kWidthLenMask = 0xFF;

std::string DateText(int year, int month, int day) { return plat::CompactDateText({year, month, day}); }

// The text of a D field: YYYYMMDD of a valid Gregorian date, or empty for a
// blank text. DateConversionError naming the text otherwise.
std::string DateFieldText(const std::string& text) {
    if (text.find_first_not_of(kBlank) == std::string::npos) return std::string();
    const std::optional<int> year = DatePartOf(text, kDateYear);
    const std::optional<int> month = DatePartOf(text, kDateMonth);
    const std::optional<int> day = DatePartOf(text, kDateDay);
    if (!year || !month || !day || !plat::IsValidDate(*year, *month, *day))
        throw plat::DateConversionError(plat::InvalidDateMessage(text));
    return DateText(*year, *month, *day);
}

std::size_t DecimalDigits(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

}  // namespace

void TDBF_Data::SetValue(std::uint8_t index, const Variant& value) {
    if (!FWritable || FBuffer.empty() || index >= FFields.Count || index >= FFields.Items.size()) return;
    const TDBF_FieldRec field = FFields.Items[index];
    SetFieldValue(value, field);
    FCurField = UpperFieldName(field.Name);
    FCurIndex = index;
}

void TDBF_Data::SetStoredText(std::uint8_t index, const std::string& bytes) {
    // A C field's text ends at its first 0x00; the bytes from there on are
    // kept when the new text does not reach them (SetValue would blank them).
    std::string tail;
    std::size_t tailAt = 0;
    if (!FExtended && index < FFields.Count && index < FFields.Items.size() &&
        FFields.Items[index].FieldType == kTypeChar) {
        const TDBF_FieldRec& f = FFields.Items[index];
        const std::size_t begin = std::min<std::size_t>(f.Offset, FBuffer.size());
        const std::size_t n = std::min<std::size_t>(f.Len, FBuffer.size() - begin);
        const std::string_view field(reinterpret_cast<const char*>(FBuffer.data()) + begin, n);
        const std::size_t nul = field.find('\0');
        if (nul != std::string_view::npos && bytes.size() <= nul) {
            tailAt = begin + nul;
            tail = field.substr(nul);
        }
    }
    const std::uint8_t mode = CodePage;
    CodePage = kCodePageAsIs;
    try {
        SetValue(index, Variant(bytes));
    } catch (...) {
        CodePage = mode;
        throw;
    }
    CodePage = mode;
    if (!tail.empty() && FWritable) std::copy(tail.begin(), tail.end(), FBuffer.begin() + static_cast<std::ptrdiff_t>(tailAt));
}

void TDBF_Data::SetFieldValue(const Variant& value, const TDBF_FieldRec& field) {
    if (FExtended) {
        SetFieldValueExtended(value, field);
        return;
    }
    if (FBuffer.empty()) return;
    const std::uint16_t width = static_cast<std::uint16_t>(field.Len + (field.Dec << kWidthDecShift));
    std::string text = ValueToText(value, field.FieldType, width);

    // The part of the buffer the field covers; a damaged catalogue may place
    // a field partly or wholly beyond the buffer, whose bytes are then left out.
    const std::size_t begin = std::min<std::size_t>(field.Offset, FBuffer.size());
    const std::size_t inBuffer = std::min<std::size_t>(field.Len, FBuffer.size() - begin);

    std::uint32_t oldBlock = 0;
    if (field.FieldType == kTypeMemo)
        oldBlock = MemoBlockOf(std::string_view(reinterpret_cast<const char*>(FBuffer.data()) + begin, inBuffer));

    ConvertStored(text, CodePage);

    switch (field.FieldType) {
        case kTypeMemo: {
            // The reference is right-aligned in the field's Len characters,
            // so that a field of another width than 10 still holds the whole
            // number. When the field is too narrow for every block number
            // the memo file may give, nothing is written at all.
            if (IsBlankField(text)) {
                text.assign(field.Len, kBlank);
                break;
            }
            if (FMemoHandle > 0 && FWritable && field.Len < kMemoRefWidth) {
                const std::uint64_t highest = std::max<std::uint64_t>(NextMemoBlock(), oldBlock);
                if (DecimalDigits(highest) > field.Len)
                    throw plat::OverflowError(
                        plat::FieldOverflowMessage(std::to_string(highest), field.Name, field.Len));
            }
            // The block that comes back has at most Len digits: either the
            // field's own old block or one the check above allowed.
            const std::uint32_t block = WriteMemo(oldBlock, text);
            text = block == 0 ? std::string(field.Len, kBlank) : PadLeft(std::to_string(block), field.Len);
            break;
        }
        case kTypeNumeric:
            text = PadLeft(std::move(text), field.Len);
            break;
        default:
            text = PadRight(std::move(text), field.Len);
            break;
    }
    std::copy_n(text.begin(), std::min(inBuffer, text.size()), FBuffer.begin() + static_cast<std::ptrdiff_t>(begin));
}

std::string TDBF_Data::ValueToText(const Variant& value, char fieldType, std::uint16_t width) {
    std::string text;
    switch (value.Kind()) {
        case plat::VarKind::Int:
        case plat::VarKind::Double:
            text = value.ToText();
            break;
        case plat::VarKind::DateTime: {
            plat::Ymd ymd{};
            text = plat::DecodeDate(value.Double(), ymd) ? DateText(ymd.year, ymd.month, ymd.day) : value.ToText();
            break;
        }
        case plat::VarKind::Text:
            text = value.Text();
            break;
        case plat::VarKind::Bool:
            text = value.Bool() ? std::string(1, kTextTrue) : std::string(1, kTextFalse);
            break;
        case plat::VarKind::Empty:
        default:
            text.assign(width, kBlank);
            break;
    }

    const std::uint8_t len = static_cast<std::uint8_t>(width & kWidthLenMask);
    const std::uint8_t dec = static_cast<std::uint8_t>(width >> kWidthDecShift);
    switch (fieldType) {
        case kTypeDate:
            return DateFieldText(text);
        case kTypeLogical:
            return std::string(1, TextIsTrue(text) ? kTextTrue : kTextFalse);
        case kTypeNumeric: {
            const double x = StrToFloatDot(text);
            // With Dec not below Len the integer part gets no width of its
            // own; the text is then wider than the field, which keeps its
            // leftmost Len characters.
            const std::uint8_t intWidth = dec == 0 ? len : static_cast<std::uint8_t>(len > dec ? len - dec - 1 : 0);
            return PadLeft(FormatFixed(intWidth, dec, x), len);
        }
        default:
            return text;
    }
}

void TDBF_Data::BlankRecord() {
    if (FBuffer.empty()) return;
    std::fill(FBuffer.begin() + 1, FBuffer.end(), static_cast<std::uint8_t>(kBlank));
    FBuffer[0] = BlankStatus;
    const std::size_t fieldCount = std::min<std::size_t>(FFields.Count, FFields.Items.size());
    for (std::size_t i = 0; i < fieldCount; ++i) {
        const TDBF_FieldRec& f = FFields.Items[i];
        const std::size_t width = FExtended ? f.Size : f.Len;
        const std::size_t begin = std::min<std::size_t>(f.Offset, FBuffer.size());
        const std::size_t n = std::min(width, FBuffer.size() - begin);
        std::string text;
        if (FExtended) {
            if (f.FieldType == kTypeChar) continue;
            text.assign(n, '\0');
        } else if (f.FieldType == kTypeDate) {
            const plat::Ymd today = plat::Today();
            text = PadRight(DateText(today.year, today.month, today.day), f.Len);
        } else if (f.FieldType == kTypeLogical) {
            text = PadRight(std::string(1, kTextFalse), f.Len);
        } else if (f.FieldType == kTypeNumeric) {
            text = FormatFixed(f.Len, f.Dec, 0.0);
        } else {
            continue;
        }
        std::memcpy(FBuffer.data() + begin, text.data(), std::min(n, text.size()));
    }
}

}  // namespace dbf
