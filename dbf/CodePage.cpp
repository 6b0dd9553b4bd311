/*
 * Converts single bytes, or copies of whole strings, by lookup in constexpr tables.
 */
#include "dbf/CodePage.h"

#include "dbf/CodePageTable.h"

namespace dbf {

std::uint8_t DosToWinByte(std::uint8_t b) { return kDosToWinTable[b]; }
std::uint8_t WinToDosByte(std::uint8_t b) { return kWinToDosTable[b]; }

std::string DosToWin(const std::string& text) {
    std::string out = text;
    ConvertInPlace(out, kDosToWinTable);
    return out;
}

// Undoes DosToWin for letters only: byte 0xC0 passes DosToWin unchanged but becomes 0x80 here.
std::string WinToDos(const std::string& text) {
    std::string out = text;
    ConvertInPlace(out, kWinToDosTable);
    return out;
}

}  // namespace dbf
