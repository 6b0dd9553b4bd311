#include "app/window/Cp1251.h"

#include <array>
#include <cstdint>
#include <utility>

#include <QStringDecoder>

#include "platform/Path.h"

namespace win {

namespace {

constexpr char16_t kControlPictures = 0x2400;  // U+2400 SYMBOL FOR NULL ...
constexpr char16_t kDeletePicture = 0x2421;    // U+2421 SYMBOL FOR DELETE
constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kFirstC0Char = 0x20;
constexpr char16_t kDel = 0x7F;
constexpr char16_t kFirstC1 = 0x80;
constexpr char16_t kLastC1 = 0x9F;

// Bytes below 0x80 are ASCII in 1251; bytes from 0x80 on map through this table.
constexpr unsigned kUpperHalf = 0x80;
constexpr std::array<char16_t, 128> kUpper = {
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

// The inverse of kUpper for encoding: the character at each byte, sorted
// by character.
struct Code {
    char16_t ch;
    std::uint8_t byte;
};
constexpr std::array<Code, 128> MakeInverse() {
    std::array<Code, 128> inv{};
    for (unsigned i = 0; i < inv.size(); ++i) inv[i] = {kUpper[i], static_cast<std::uint8_t>(kUpperHalf + i)};
    // Insertion sort: constexpr and only 128 entries.
    for (unsigned i = 1; i < inv.size(); ++i)
        for (unsigned j = i; j > 0 && inv[j - 1].ch > inv[j].ch; --j) {
            const Code t = inv[j];
            inv[j] = inv[j - 1];
            inv[j - 1] = t;
        }
    return inv;
}
constexpr std::array<Code, 128> kInverse = MakeInverse();

// The 1251 byte of c, or -1 when c has none.
int Encode(char16_t c) {
    if (c < kUpperHalf) return c;
    unsigned lo = 0, hi = kInverse.size();
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (kInverse[mid].ch < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < kInverse.size() && kInverse[lo].ch == c ? kInverse[lo].byte : -1;
}

}  // namespace

QString FromWin(std::string_view text) {
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        *dst++ = QChar(b < kUpperHalf ? char16_t(b) : kUpper[b - kUpperHalf]);
    }
    return out;
}

bool ToWin(const QString& text, std::string& out, QString& badChar) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = Encode(text[i].unicode());
        if (b < 0) {
            // A surrogate pair is one character (none of them has a 1251 code).
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            badChar = text.mid(i, pair ? 2 : 1);
            return false;
        }
        bytes.push_back(static_cast<char>(b));
    }
    out = std::move(bytes);
    return true;
}

QString FromMessage(std::string_view text) {
    if (text.find(plat::kPathStart) != std::string_view::npos) return QString::fromStdString(plat::MessageToUtf8(text));
    QStringDecoder utf8(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError()) return s;
    return FromWin(text);
}

QString ForDisplay(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u < kFirstC0Char)
            c = QChar(static_cast<char16_t>(kControlPictures + u));
        else if (u == kDel)
            c = QChar(kDeletePicture);
        else if (u >= kFirstC1 && u <= kLastC1)
            c = QChar(kReplacement);
    }
    return out;
}

}  // namespace win
