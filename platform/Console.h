// Standard error of the batch run. The program's texts are Windows 1251, the
// paths in them marked by PathInMessage (Path.h); both reach the terminal in
// its own encoding: UTF-8 on Linux, the console's code page (or UTF-16
// through the console itself) on Windows.
//
// A status line is one line at the terminal that is rewritten in place (the
// batch run's progress). It is drawn only when standard error is a terminal,
// cut to the terminal's width, and taken away before any other text is
// written, so messages never mix with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// True when standard error is a terminal (a console on Windows).
bool StdErrIsTerminal();

// Writes a Windows 1251 text to standard error as it is (line ends included),
// converted to the terminal's encoding. Errors of the write are ignored.
void WriteStdErr(std::string_view text1251);

// Writes a Windows 1251 text to standard output, converted as for standard
// error. Errors of the write are ignored.
void WriteStdOut(std::string_view text1251);

// Shows text1251 (one line, no line end) as the status line, replacing the
// previous one. Control characters show as '?'. Nothing happens when standard
// error is not a terminal.
void ShowStdErrStatus(std::string_view text1251);

// Takes the status line away, leaving the cursor at the start of an empty
// line. Nothing happens when no status line is shown.
void ClearStdErrStatus();

// The UTF-8 form of a Windows 1251 text; the one byte without a character in
// 1251 (0x98) becomes U+FFFD.
std::string Utf8From1251(std::string_view text1251);

namespace detail {

// The status line, as UTF-8, as drawn in a terminal of the given width:
// control characters as '?', cut to columns - 1 characters, so the cursor
// never reaches the last column and the terminal does not wrap the line.
std::string FitStatusLine(std::string_view utf8, std::size_t columns);

// A text laid out for a console (paragraphs wrapped into lines; rows of a
// table indented by blanks, their columns aligned by blanks) as a message
// box, which wraps by itself in a proportional font, shows it: a paragraph's
// lines joined by a blank, each row a line of its own without its indent and
// with its first gap of blanks as " - ". Blank lines stay. Any byte encoding
// whose blank and line end are ASCII's.
std::string BoxLayout(std::string_view text);

}  // namespace detail

}  // namespace plat
