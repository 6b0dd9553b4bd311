// StrToFloatDot, RepeatStr and TimeMs. (FormatFixed, IntPower and ZeroPad live
// in FixedFormat.cpp.)
#include "dbf/NumberText.h"

#include <charconv>
#include <system_error>

#include "dbf/FieldText.h"
#include "platform/Clock.h"

namespace dbf {

namespace {

constexpr char kDot = '.';
constexpr char kDecimalSeparator = ',';
constexpr char kBlank = ' ';

// Reads "[blanks][sign]digits[,digits][(e|E)[sign]digits][blanks]" with ','
// as the only decimal separator; at least one digit before or after the
// separator. Converts a normalised copy ("-123.45e6") with from_chars, which
// does not depend on the locale and rounds correctly. False when the text
// is not such a number or its value does not fit a double.
bool ReadNumber(const std::string& text, double& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == kBlank) ++i;
    std::size_t end = n;
    while (end > i && text[end - 1] == kBlank) --end;

    std::string norm;
    norm.reserve(end - i + 1);
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') norm += '-';
        ++i;
    }
    std::size_t digits = 0;
    bool separator = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            norm += c;
            ++digits;
        } else if (c == kDecimalSeparator && !separator) {
            separator = true;
            norm += '.';
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        norm += 'e';
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) norm += text[i++];
        std::size_t expDigits = 0;
        for (; i < end && IsDigit(text[i]); ++i, ++expDigits) norm += text[i];
        if (expDigits == 0) return false;
    }
    if (i != end) return false;

    double v = 0;
    const char* first = norm.data();
    const char* last = norm.data() + norm.size();
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last) return false;
    value = v;
    return true;
}

}  // namespace

double StrToFloatDot(const std::string& text) {
    std::string t = text;
    const std::size_t dot = t.find(kDot);
    if (dot != std::string::npos) t[dot] = kDecimalSeparator;
    double v = 0;
    return ReadNumber(t, v) ? v : 0.0;
}

std::string RepeatStr(const std::string& text, std::uint16_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (std::uint16_t i = 0; i < count; ++i) out += text;
    return out;
}

std::uint32_t TimeMs() { return plat::TimeOfDayMs(); }

}  // namespace dbf
