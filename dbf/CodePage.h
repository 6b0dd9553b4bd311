// Letter-only conversion between the DOS 866 and Windows 1251 code pages.
// Only the Cyrillic letters change; every other byte, the pseudo-graphics of
// 866 included, passes unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace dbf {

std::string DosToWin(const std::string& text);
std::string WinToDos(const std::string& text);

std::uint8_t DosToWinByte(std::uint8_t b);
std::uint8_t WinToDosByte(std::uint8_t b);

}  // namespace dbf
