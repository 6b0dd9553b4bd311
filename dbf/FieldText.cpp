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

std::uint32_t MemoBlockOf(std::string_view fieldText) {
    const std::size_t nul = fieldText.find('\0');
    const std::string_view s = TrimField(fieldText.substr(0, nul));
    std::size_t b = 0;
    if (b < s.size() && s[b] == '+') ++b;
    if (b == s.size()) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = b; i < s.size(); ++i) {
        if (!IsDigit(s[i])) return 0;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
        if (v > 0xFFFFFFFFu) return 0;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace dbf
