// The window's Windows 1251 table against the system's own converters: ICU
// (through Qt, on Linux) and the Windows code-page functions (on Windows and
// under Wine). Every byte is decoded and every BMP character encoded.
#include "app/window/Cp1251.h"

#include <string>

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

constexpr char kIcuName[] = "windows-1251";
constexpr unsigned kCodePage1251 = 1251;

// What encoding one character gave; bytes is empty when ok is false.
struct Encoded {
    bool ok;
    std::string bytes;
};

// Encodes one UTF-16 unit and, on a refusal, also checks the rest of the result: the output keeps
// its earlier text and bad holds the character. The tests over the whole BMP therefore check this
// for each character without a code.
Encoded TableEncode(char16_t c) {
    std::string out = "unchanged";
    QString bad;
    const bool ok = win::ToWin(QString(QChar(c)), out, bad);
    if (!ok) {
        EXPECT_EQ(out, "unchanged");
        EXPECT_EQ(bad, QString(QChar(c)));
    }
    return {ok, ok ? out : std::string()};
}

#ifndef _WIN32
TEST(Cp1251Test, DecodesEveryByteAsIcu) {
    // Stateless treats the input as complete, so nothing is held back for a later call.
    QStringDecoder icu(kIcuName, QStringDecoder::Flag::Stateless);
    if (!icu.isValid()) GTEST_SKIP() << "this Qt has no ICU converter";
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const QString expected = icu.decode(QByteArray(all.data(), static_cast<qsizetype>(all.size())));
    // An error here would mean that expected holds replacement characters, and the comparison
    // below would prove nothing.
    ASSERT_FALSE(icu.hasError());
    const QString got = win::FromWin(all);
    // Index b stands for byte b only if each byte gave exactly one UTF-16 unit, so the size is
    // settled before any indexing.
    ASSERT_EQ(got.size(), 256);
    int differences = 0;
    for (int b = 0; b < 256; ++b)
        if (got[b] != expected[b]) {
            ++differences;
            ADD_FAILURE() << "byte " << b << ": table U+" << std::hex << int(got[b].unicode()) << ", ICU U+"
                          << int(expected[b].unicode());
        }
    EXPECT_EQ(differences, 0);
}

TEST(Cp1251Test, EncodesEveryBmpCharacterAsIcu) {
    if (!QStringEncoder(kIcuName).isValid()) GTEST_SKIP() << "this Qt has no ICU converter";
    int differences = 0, encodable = 0;
    // The counter is wider than 16 bits so that it can reach 0x10000 and end the loop; a char16_t
    // would wrap to 0. Lone surrogates are included here.
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        // A fresh encoder each time: ICU's keeps its error state.
        QStringEncoder icu(kIcuName, QStringEncoder::Flag::Stateless);
        const QChar ch(static_cast<char16_t>(c));
        const QByteArray icuBytes = icu.encode(QStringView(&ch, 1));
        const Encoded mine = TableEncode(static_cast<char16_t>(c));
        const bool icuOk = !icu.hasError();
        encodable += mine.ok;
        // The bytes count only when both sides accept the character; when both refuse, that is
        // agreement.
        if (mine.ok != icuOk || (icuOk && mine.bytes != icuBytes.toStdString())) {
            // Names the first ten characters only, while the count goes on, so a shifted table
            // does not flood the log.
            if (++differences <= 10) ADD_FAILURE() << "U+" << std::hex << c;
        }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(encodable, 256);  // one character per byte, no other
}
#else
TEST(Cp1251Test, DecodesEveryByteAsWindows) {
    int differences = 0;
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        wchar_t out[2] = {};
        // Decodes byte by byte, so a wrong length is pinned to one byte and cannot shift the ones
        // after it.
        ASSERT_EQ(MultiByteToWideChar(kCodePage1251, 0, &in, 1, out, 2), 1);
        const QString got = win::FromWin(std::string(1, in));
        if (got.size() != 1 || got[0].unicode() != out[0]) {
            ++differences;
            ADD_FAILURE() << "byte " << b;
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(Cp1251Test, EncodesEveryBmpCharacterAsWindows) {
    int differences = 0;
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // a lone surrogate is not a character
        const wchar_t in = static_cast<wchar_t>(c);
        char out[4] = {};
        BOOL usedDefault = FALSE;
        // Without WC_NO_BEST_FIT_CHARS Windows would put a similar character in place of one that
        // has no code, and it would pass as encodable.
        const int n = WideCharToMultiByte(kCodePage1251, WC_NO_BEST_FIT_CHARS, &in, 1, out, 4, nullptr, &usedDefault);
        // A replaced character also yields one byte, so n alone cannot show a refusal; usedDefault
        // does.
        const bool winOk = n == 1 && !usedDefault;
        const Encoded mine = TableEncode(static_cast<char16_t>(c));
        // The explicit length 1 keeps the zero byte that U+0000 encodes to.
        if (mine.ok != winOk || (winOk && mine.bytes != std::string(out, 1))) {
            if (++differences <= 10) ADD_FAILURE() << "U+" << std::hex << c;
        }
    }
    EXPECT_EQ(differences, 0);
}
#endif

// Needs no system converter, so it also runs where the ICU comparisons are skipped. It shows that
// no two bytes share a character.
TEST(Cp1251Test, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string back;
    QString bad;
    ASSERT_TRUE(win::ToWin(win::FromWin(all), back, bad)) << bad.toStdString();
    EXPECT_EQ(back, all);
}

TEST(Cp1251Test, ReportsTheFirstCharacterWithoutACode) {
    struct Case {
        QString text;
        QString bad;
    };
    // In the first text the Cyrillic letters before À have codes, so the report must skip them and
    // stop at À, not at the start. In the second, both halves of the surrogate pair must be
    // reported together.
    const Case cases[] = {
        {QString::fromUtf8("\xD0\x90\xD0\xB1 \xC3\x80 \xE2\x82\xAC"), QString::fromUtf8("\xC3\x80")},  // "Аб À €": À
        {QString::fromUtf8("x\xF0\x9F\x98\x80y"), QString::fromUtf8("\xF0\x9F\x98\x80")},  // a pair is one character
        {QString(QChar(0xDC00)), QString(QChar(0xDC00))},                                  // a lone low surrogate
    };
    for (const Case& c : cases) {
        std::string out = "kept";
        QString bad;
        EXPECT_FALSE(win::ToWin(c.text, out, bad));
        EXPECT_EQ(bad, c.bad);
        // The letters before the bad one could be encoded, yet no partial result may reach out.
        EXPECT_EQ(out, "kept");
    }
}

}  // namespace
