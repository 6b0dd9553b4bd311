// The content rules of the record checker, one per field type: each takes
// one field's text as GetValue gives it in text mode (Windows 1251) and
// reports the 1-based position of the first byte that breaks the rule, 0 when
// the text passes. Every byte is tested, also in memo texts far longer than
// 255 bytes, and the position found is reported as it is (32 bits).
#include "app/ContentRules.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "app/ByteScreen.h"
#include "dbf/DbfFormat.h"
#include "dbf/FieldText.h"

namespace {

using screen::Position;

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
    for (unsigned char c : std::string_view("FNTYfnty")) t[c] = true;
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
constexpr std::size_t kDateWidth = dbf::kDateTextLen;

// The screen flags every byte outside the text set (bytes up to 0x1F but
// tab, line feed and carriage return; 0x7F; 0x80 to 0xBF).
std::uint32_t TextRule(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t i = screen::FirstFailing(p, text.size(), kTextBytes, screen::TextScreen{});
    return i < text.size() ? Position(i) : 0;
}

std::uint32_t DateRule(std::string_view text) {
    if (text.empty() || text == std::string_view("        ")) return 0;
    for (std::size_t i = 0; i < kDateWidth; ++i)
        if (i >= text.size() || !IsDigit(text[i])) return Position(i);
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
            if (digit) return Position(i);
            break;
        case NumClass::Minus:
            if (digit || minus) return Position(i);
            minus = true;
            break;
        case NumClass::Point:
            if (!digit || point || i + 1 != pointAt) return Position(i);
            point = true;
            break;
        case NumClass::Digit:
            digit = true;
            break;
        case NumClass::Other:
            return Position(i);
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
            fault_ = Position(static_cast<std::size_t>(pendingAt_));
            settled_ = true;
            break;
        }
        const std::size_t k = i + screen::FirstFailing(p + i, n - i, kTextBytes, screen::TextScreen{});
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
            fault_ = Position(static_cast<std::size_t>(faultAt));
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
