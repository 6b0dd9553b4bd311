#include "dbf/TextCodec.h"

#include <algorithm>
#include <bit>

#include "dbf/CodePageTable.h"

namespace dbf {

namespace {

constexpr unsigned kUpperHalf = 0x80;  // bytes below are ASCII in both code pages
using UpperTable = std::array<char16_t, 128>;

// The characters of the bytes 0x80-0xFF.
constexpr UpperTable kDos866Upper = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};
constexpr UpperTable kWin1251Upper = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

const UpperTable& UpperOf(TableCodePage cp) { return cp == TableCodePage::Win1251 ? kWin1251Upper : kDos866Upper; }

// The inverse of an upper table, sorted by character, for encoding.
struct Code {
    char16_t ch;
    std::uint8_t byte;
};
using InverseTable = std::array<Code, 128>;
constexpr InverseTable MakeInverse(const UpperTable& upper) {
    InverseTable inv{};
    for (unsigned i = 0; i < inv.size(); ++i) inv[i] = {upper[i], static_cast<std::uint8_t>(kUpperHalf + i)};
    for (unsigned i = 1; i < inv.size(); ++i)  // insertion sort: constexpr and only 128 entries
        for (unsigned j = i; j > 0 && inv[j - 1].ch > inv[j].ch; --j) {
            const Code t = inv[j];
            inv[j] = inv[j - 1];
            inv[j - 1] = t;
        }
    return inv;
}
constexpr InverseTable kDos866Inverse = MakeInverse(kDos866Upper);
constexpr InverseTable kWin1251Inverse = MakeInverse(kWin1251Upper);

// Byte ranges of the evidence (see CodePageEvidence).
constexpr unsigned kDosOnlyFirst = kDosUpperFirst, kDosOnlyLast = kDosUpperLast;  // 866 А..п
constexpr unsigned kWinUpperFirst = 0xC0, kWinUpperLast = 0xDF;
constexpr unsigned kWinLowerFirst = 0xF0, kWinLowerLast = 0xFF;

constexpr unsigned kKindBitsMask = 63;  // one bit for each byte from 0xC0 on
static_assert(kWinLowerLast - kWinUpperFirst == kKindBitsMask);

bool Outweighs(std::uint64_t these, std::uint64_t others, std::uint64_t ratio) {
    return these >= kClearTextBytes && these >= ratio * others;
}

constexpr char16_t kHighSurrogateFirst = 0xD800, kHighSurrogateLast = 0xDBFF;
constexpr char16_t kLowSurrogateFirst = 0xDC00, kLowSurrogateLast = 0xDFFF;
constexpr unsigned kSurrogateBits = 10;
constexpr char32_t kSupplementaryBase = 0x10000;

bool IsHigh(char16_t c) { return c >= kHighSurrogateFirst && c <= kHighSurrogateLast; }
bool IsLow(char16_t c) { return c >= kLowSurrogateFirst && c <= kLowSurrogateLast; }

}  // namespace

std::uint8_t CodePageModeOf(TableCodePage cp) {
    return cp == TableCodePage::Win1251 ? kCodePageAsIs : kCodePageDosToWin;
}

const char* CodePageNumber(TableCodePage cp) { return cp == TableCodePage::Win1251 ? "1251" : "866"; }

// The counts go in pieces whose counts fit 8 bits, without branches, so
// that the compiler counts many bytes at a time; the byte values of Win are
// gathered only in pieces that hold any (866 text hardly has them).
void CodePageEvidence::Add(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t kPiece = 255;
    while (count > 0) {
        const std::size_t n = std::min(count, kPiece);
        std::uint8_t dos = 0, win = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = bytes[i];
            dos += static_cast<std::uint8_t>(b - kDosOnlyFirst) <= kDosOnlyLast - kDosOnlyFirst;
            win += (static_cast<std::uint8_t>(b - kWinUpperFirst) <= kWinUpperLast - kWinUpperFirst) |
                   (b >= kWinLowerFirst);
        }
        dos_ += dos;
        win_ += win;
        if (win > 0) {
            std::uint64_t kinds = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned b = bytes[i];
                const unsigned isWin = (b - kWinUpperFirst <= kWinUpperLast - kWinUpperFirst) | (b >= kWinLowerFirst);
                kinds |= std::uint64_t{isWin} << ((b - kWinUpperFirst) & kKindBitsMask);  // C0-FF -> bits 0-63
            }
            winKinds_ |= kinds;
        }
        bytes += n;
        count -= n;
    }
}

unsigned CodePageEvidence::WinKinds() const { return static_cast<unsigned>(std::popcount(winKinds_)); }

TableCodePage DecideCodePage(std::uint8_t languageDriver, const CodePageEvidence& evidence) {
    const std::uint64_t dos = evidence.Dos(), win = evidence.Win();
    if (Outweighs(win, dos, kClearTextRatio) && evidence.WinKinds() >= kClearWinKinds) return TableCodePage::Win1251;
    if (languageDriver == kDriverWin1251 && !Outweighs(dos, win, kLeanTextRatio)) return TableCodePage::Win1251;
    return TableCodePage::Dos866;
}

char16_t CharOfByte(TableCodePage cp, std::uint8_t b) {
    return b < kUpperHalf ? char16_t{b} : UpperOf(cp)[b - kUpperHalf];
}

std::u16string DecodeStored(TableCodePage cp, std::string_view stored) {
    std::u16string out(stored.size(), u'\0');
    for (std::size_t i = 0; i < stored.size(); ++i) out[i] = CharOfByte(cp, static_cast<std::uint8_t>(stored[i]));
    return out;
}

int ByteOfChar(TableCodePage cp, char32_t c) {
    if (c < kUpperHalf) return static_cast<int>(c);
    const InverseTable& inv = cp == TableCodePage::Win1251 ? kWin1251Inverse : kDos866Inverse;
    const auto at = std::lower_bound(inv.begin(), inv.end(), c, [](const Code& x, char32_t v) { return x.ch < v; });
    return at != inv.end() && at->ch == c ? at->byte : -1;
}

StoredEdit EncodeEdited(TableCodePage cp, std::string_view stored, std::u16string_view edited) {
    const std::u16string shown = DecodeStored(cp, stored);
    // The unchanged text before and after the edit (the suffix does not
    // reach into the prefix). Shown texts hold no surrogates, so neither
    // part cuts a pair.
    std::size_t prefix = 0;
    while (prefix < shown.size() && prefix < edited.size() && shown[prefix] == edited[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shown.size() - prefix && suffix < edited.size() - prefix &&
           shown[shown.size() - 1 - suffix] == edited[edited.size() - 1 - suffix])
        ++suffix;
    StoredEdit out;
    out.bytes.reserve(edited.size());
    out.bytes.append(stored.substr(0, prefix));
    for (std::size_t i = prefix; i < edited.size() - suffix; ++i) {
        char32_t c = edited[i];
        if (IsHigh(edited[i]) && i + 1 < edited.size() && IsLow(edited[i + 1])) {
            c = kSupplementaryBase + ((char32_t{edited[i]} - kHighSurrogateFirst) << kSurrogateBits) +
                (char32_t{edited[i + 1]} - kLowSurrogateFirst);
        }
        const int b = c >= kSupplementaryBase || IsHigh(edited[i]) || IsLow(edited[i]) ? -1 : ByteOfChar(cp, c);
        if (b < 0) {
            out.ok = false;
            out.bytes.clear();
            out.bad = c;
            return out;
        }
        out.bytes.push_back(static_cast<char>(b));
    }
    out.bytes.append(stored.substr(stored.size() - suffix));
    return out;
}

}  // namespace dbf
