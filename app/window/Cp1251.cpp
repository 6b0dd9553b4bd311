#include "app/window/Cp1251.h"

#include <cstdint>
#include <utility>

#include <QStringDecoder>

#include "dbf/TextCodec.h"
#include "platform/Path.h"

namespace win {

namespace {

constexpr char16_t kControlPictures = 0x2400;  // U+2400 SYMBOL FOR NULL ...
// Needs its own constant: adding 0x7F to the base 0x2400 would give U+247F instead.
constexpr char16_t kDeletePicture = 0x2421;    // U+2421 SYMBOL FOR DELETE
constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kFirstC0Char = 0x20;
constexpr char16_t kDel = 0x7F;
constexpr char16_t kFirstC1 = 0x80;
constexpr char16_t kLastC1 = 0x9F;

constexpr auto kProgramCodePage = dbf::TableCodePage::Win1251;

}  // namespace

QString FromWin(std::string_view text) { return FromTable(kProgramCodePage, text); }

QString FromTable(dbf::TableCodePage cp, std::string_view stored) {
    QString out(static_cast<qsizetype>(stored.size()), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char ch : stored) *dst++ = QChar(dbf::CharOfByte(cp, static_cast<std::uint8_t>(ch)));
    return out;
}

bool ToWin(const QString& text, std::string& out, QString& badChar) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = dbf::ByteOfChar(kProgramCodePage, text[i].unicode());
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

// Replaces unit for unit, so length and positions stay. A tab becomes U+2409, which ToWin would
// refuse.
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
