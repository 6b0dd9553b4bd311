#include "app/window/Cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace win {

namespace {

constexpr const char kCodecName[] = "windows-1251";

constexpr char16_t kControlPictures = 0x2400;  // U+2400 SYMBOL FOR NULL ...
constexpr char16_t kDeletePicture = 0x2421;    // U+2421 SYMBOL FOR DELETE
constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kFirstC0Char = 0x20;
constexpr char16_t kDel = 0x7F;
constexpr char16_t kFirstC1 = 0x80;
constexpr char16_t kLastC1 = 0x9F;

// One decoder for the whole program (the window runs on one thread). A
// single-byte code page keeps no state between calls. Every byte has a
// character, so decoding never meets an error.
QStringDecoder& Decoder() {
    static QStringDecoder decoder(kCodecName, QStringDecoder::Flag::Stateless);
    decoder.resetState();
    return decoder;
}

}  // namespace

bool Cp1251Available() { return Decoder().isValid() && QStringEncoder(kCodecName).isValid(); }

QString FromWin(std::string_view text) {
    QStringDecoder& decoder = Decoder();
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

bool ToWin(const QString& text, std::string& out, QString& badChar) {
    // A fresh encoder for each use: an ICU-backed encoder keeps reporting an
    // error once it met one, also after resetState.
    QStringEncoder encoder(kCodecName, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (!encoder.hasError()) {
        out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return true;
    }
    // Find the first character without a code, one character at a time.
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype n = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) n = 2;
        QStringEncoder one(kCodecName, QStringEncoder::Flag::Stateless);
        const QByteArray encoded = one.encode(QStringView(text).mid(i, n));  // encodes when converted
        if (one.hasError()) {
            badChar = text.mid(i, n);
            return false;
        }
        i += n - 1;
    }
    badChar.clear();  // not reached with a working converter
    return false;
}

QString FromMessage(std::string_view text) {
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
