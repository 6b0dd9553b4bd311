#include "dbf/FieldText.h"

#include <algorithm>
#include <bit>

#include "dbf/ByteOrder.h"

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

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;

// The common reference, 8 to 16 bytes of spaces followed by 1 to 7 digits
// (no 0x00, no number beyond 32 bits), read 8 bytes at a time: the first
// and the last 8 bytes of the field as little-endian words. False for any
// other field, which the byte loop reads.
bool ReadSpacedNumber(const unsigned char* p, std::size_t n, std::uint32_t& block) {
    constexpr std::size_t kWord = 8;
    if (n < kWord || n > 2 * kWord) return false;
    const std::uint64_t head = LoadU64(p), tail = LoadU64(p + n - kWord);
    // Digit bytes of tail: '0' to '9' are 0x30 | value; 0x80 set in nonDigit
    // where (byte ^ 0x30) is 10 or more.
    const std::uint64_t t = tail ^ (0x30 * kEveryByte);
    const std::uint64_t nonDigit = (((t & (0x7F * kEveryByte)) + 0x76 * kEveryByte) | t) & (0x80 * kEveryByte);
    if (nonDigit == 0) return false;                                       // 8 digits or more
    const unsigned digits = static_cast<unsigned>(std::countl_zero(nonDigit)) / kWord;  // at the end
    if (digits == 0) return false;
    const std::size_t spaces = n - digits;
    // The spaces: the low bytes of head (up to 8 of them) and of tail.
    const auto low = [](std::size_t bytes) { return bytes >= kWord ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1; };
    const std::uint64_t space = 0x20 * kEveryByte;
    if (((head ^ space) & low(spaces)) != 0 || ((tail ^ space) & low(kWord - digits)) != 0) return false;
    // The digits' values as an 8-digit number with leading zeros (byte 0
    // the first digit), summed up pairwise.
    std::uint64_t v = t & ~low(kWord - digits);
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
    v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
    block = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

// Blanks, an optional '+', digits and blanks, up to the first 0x00 or the
// end; any other byte, no digit or a number beyond 32 bits: block 0.
MemoReference ReadMemoReference(std::string_view field) {
    const auto* p = reinterpret_cast<const unsigned char*>(field.data());
    const std::size_t n = field.size();
    std::uint32_t spaced = 0;
    if (ReadSpacedNumber(p, n, spaced)) return {n, false, spaced};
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
