#include "dbf/FieldText.h"

#include <algorithm>

namespace dbf {

std::string_view TrimField(std::string_view text) {
    while (!text.empty() && IsFieldBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsFieldBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsBlankField(std::string_view text) { return std::all_of(text.begin(), text.end(), IsFieldBlank); }

std::optional<int> DatePartOf(std::string_view text, TextPart part) {
    if (part.start >= text.size()) return std::nullopt;
    const std::string_view s = text.substr(part.start, part.len);
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    int v = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i])) return std::nullopt;
        v = v * 10 + (s[i] - '0');  // at most four digits
    }
    return negative ? -v : v;
}

bool TextIsTrue(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == '1' || c == 'T' || c == 'Y' || c == 't' || c == 'y';
}

std::string UpperFieldName(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::uint32_t MemoBlockOf(std::string_view fieldText) { return ReadMemoReference(fieldText).block; }

// Blanks, an optional '+', digits and blanks, up to the first 0x00 or the
// end; any other byte, no digit or a number beyond 32 bits: block 0.
MemoReference ReadMemoReference(std::string_view field) {
    const auto* p = reinterpret_cast<const unsigned char*>(field.data());
    const std::size_t n = field.size();
    const auto blank = [](unsigned char c) { return static_cast<unsigned char>(c - 1) < kLastBlank; };  // 0x00 ends
    const auto digit = [](unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; };
    std::size_t i = 0;
    while (i < n && blank(p[i])) ++i;
    if (i == n || p[i] == 0) return {i, true, 0};
    if (p[i] == '+') ++i;
    const std::size_t first = i;
    std::uint64_t v = 0;
    while (i < n && digit(p[i])) {
        v = v * 10 + static_cast<unsigned char>(p[i++] - '0');
        if (v > 0xFFFFFFFFu) {  // block 0; the digits run on
            while (i < n && digit(p[i])) ++i;
            v = 0;
            break;
        }
    }
    const bool number = i > first;
    while (i < n && blank(p[i])) ++i;
    if (i == n || p[i] == 0) return {i, false, number ? static_cast<std::uint32_t>(v) : 0};
    const std::size_t nul = field.find('\0', i);  // the text goes on to its end
    return {nul == std::string_view::npos ? n : nul, false, 0};
}

}  // namespace dbf
