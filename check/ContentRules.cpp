// The content rules of the record checker, one per field type: each takes
// one field's text as GetValue gives it in text mode (Windows 1251) and
// reports the 1-based position of the first byte that breaks the rule, 0 when
// the text passes. Every byte is tested, also in memo texts far longer than
// 255 bytes, and the position found is reported as it is (32 bits).
#include "check/ContentRules.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "dbf/DbfFormat.h"
#include "dbf/FieldText.h"

namespace {

// ---- byte classes ---------------------------------------------------------------

// Bytes a character or memo text may hold, in Windows 1251: tab, LF, CR,
// printable ASCII, Ё (A8), ё (B8), № (B9) and the letters А..я (C0..FF).
constexpr std::array<bool, 256> MakeTextBytes() {
    std::array<bool, 256> t{};
    t[0x09] = t[0x0A] = t[0x0D] = true;
    for (int b = 0x20; b <= 0x7E; ++b) t[b] = true;
    t[0xA8] = t[0xB8] = t[0xB9] = true;
    for (int b = 0xC0; b <= 0xFF; ++b) t[b] = true;
    return t;
}
constexpr std::array<bool, 256> kTextBytes = MakeTextBytes();

// First bytes a logical field may start with.
constexpr std::array<bool, 256> MakeLogicalBytes() {
    std::array<bool, 256> t{};
    for (unsigned char c : kLogicalLetters) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kLogicalBytes = MakeLogicalBytes();

enum class NumClass : std::uint8_t { Other, Space, Minus, Point, Digit };
constexpr std::array<NumClass, 256> MakeNumClasses() {
    std::array<NumClass, 256> t{};
    t[' '] = NumClass::Space;
    t['-'] = NumClass::Minus;
    t['.'] = NumClass::Point;
    for (int b = '0'; b <= '9'; ++b) t[b] = NumClass::Digit;
    return t;
}
constexpr std::array<NumClass, 256> kNumClasses = MakeNumClasses();

using dbf::IsDigit;

std::uint32_t TextRule(std::string_view text) {
    const std::size_t i = FirstTextFault(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return i < text.size() ? PositionOf(i) : 0;
}

std::uint32_t DateRule(std::string_view text) {
    // The empty text and a blank date (as many spaces as digits) pass.
    if (text.empty() || (text.size() == kDateDigits && text.find_first_not_of(' ') == std::string_view::npos)) return 0;
    for (std::size_t i = 0; i < kDateDigits; ++i)
        if (i >= text.size() || !IsDigit(text[i])) return PositionOf(i);
    return 0;
}

std::uint32_t LogicalRule(std::string_view text) {
    if (text.empty()) return 0;
    return kLogicalBytes[static_cast<unsigned char>(text[0])] ? 0 : 1;
}

std::uint32_t NumericRule(std::string_view text, std::uint8_t dec) {
    // The one place a point may stand: followed by exactly dec bytes. For a
    // text shorter than dec there is none.
    const std::size_t pointAt = text.size() >= dec ? text.size() - dec : 0;  // 1-based, 0 = none
    bool digit = false, minus = false, point = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0, n = text.size(); i < n; ++i) {
        switch (kNumClasses[p[i]]) {
        case NumClass::Space:
            if (digit) return PositionOf(i);
            break;
        case NumClass::Minus:
            if (digit || minus) return PositionOf(i);
            minus = true;
            break;
        case NumClass::Point:
            if (!digit || point || i + 1 != pointAt) return PositionOf(i);
            point = true;
            break;
        case NumClass::Digit:
            digit = true;
            break;
        case NumClass::Other:
            return PositionOf(i);
        }
    }
    return 0;
}

}  // namespace

std::uint32_t RunRule(FieldRule rule, std::string_view text, std::uint8_t dec) {
    switch (rule) {
    case FieldRule::Text: return TextRule(text);
    case FieldRule::Date: return DateRule(text);
    case FieldRule::Logical: return LogicalRule(text);
    case FieldRule::Numeric: return NumericRule(text, dec);
    case FieldRule::None: break;
    }
    return 0;
}


std::uint32_t CheckText(std::string_view text) { return TextRule(text); }

std::size_t FirstTextFault(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!kTextBytes[p[i]]) return i;
    return n;
}

bool TrimmedTextRule::Feed(std::string_view piece) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t n = piece.size();
    std::size_t i = 0;
    while (!settled_ && i < n) {
        if (!started_) {
            while (i < n && trimmed_(piece[i])) ++i;
            if (i == n) break;
            started_ = true;
        }
        if (pending_) {
            // Trimmable bytes after it may all be the trimmed end; any other settles it.
            const std::size_t from = i;
            while (i < n && trimmed_(piece[i])) ++i;
            at_ += i - from;
            if (i == n) break;
            fault_ = PositionOf(static_cast<std::size_t>(pendingAt_));
            settled_ = true;
            break;
        }
        const std::size_t k = i + first_(p + i, n - i);
        if (k == n) {
            at_ += n - i;
            break;
        }
        const std::uint64_t faultAt = at_ + (k - i);
        at_ = faultAt + 1;
        i = k + 1;
        if (trimmed_(piece[k])) {
            pending_ = true;
            pendingAt_ = faultAt;
        } else {
            fault_ = PositionOf(static_cast<std::size_t>(faultAt));
            settled_ = true;
        }
    }
    return !settled_;
}

std::uint32_t TrimmedTextRule::Fault() const { return fault_; }

std::uint32_t CheckDate(std::string_view text) { return DateRule(text); }
std::uint32_t CheckLogical(std::string_view text) { return LogicalRule(text); }
std::uint32_t CheckNumeric(std::string_view text, std::uint8_t dec) { return NumericRule(text, dec); }

FieldRule RuleOf(char fieldType) {
    switch (fieldType) {
    case dbf::kTypeChar:
    case dbf::kTypeMemo: return FieldRule::Text;
    case dbf::kTypeDate: return FieldRule::Date;
    case dbf::kTypeLogical: return FieldRule::Logical;
    case dbf::kTypeNumeric: return FieldRule::Numeric;
    default: return FieldRule::None;
    }
}
