// Conversion between the program's Windows 1251 texts (and a table's stored
// texts, 866 or 1251) and the Unicode texts of the widgets, by the engine's
// code-page tables (dbf/TextCodec.h). Tables rather than Qt's converter: Qt
// has 866 and 1251 converters only when built with ICU, which the Windows
// build is not. Every byte 00-FF has a Unicode character of its own, so a
// text shown and read back unchanged gives the same bytes.
#pragma once

#include <string>
#include <string_view>

#include <QString>

#include "dbf/TextCodec.h"

namespace win {

QString FromWin(std::string_view text);
// Stored bytes of a table in code page cp, each as its character there.
QString FromTable(dbf::TableCodePage cp, std::string_view stored);
inline QString FromWin(const char* text) { return FromWin(std::string_view(text)); }

// Encodes text into Windows 1251. Returns false when a character has no
// 1251 code; badChar then holds the first such character (a surrogate pair
// counts as one) and out is left as it was.
bool ToWin(const QString& text, std::string& out, QString& badChar);

// The text of an error message: a Windows 1251 message with paths marked by
// plat::PathInMessage; else UTF-8 when it is valid UTF-8 (messages of other
// libraries), else Windows 1251.
QString FromMessage(std::string_view text);

// A form for one-line display: control characters 00-1F and 7F become the
// Unicode control pictures (U+2400...), the C1 controls 80-9F become U+FFFD,
// so that a line break or a tab in a field does not break a label's line.
QString ForDisplay(const QString& text);

}  // namespace win
