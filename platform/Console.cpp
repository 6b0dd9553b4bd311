// The part of the console output that does not depend on the system.
#include "platform/Console.h"

namespace plat::detail {

namespace {
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char kShownForControl = '?';
}  // namespace

std::string FitStatusLine(std::string_view text1251, std::size_t columns) {
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    std::string line(text1251.substr(0, room));
    for (char& c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b < kFirstPrintable || b == kDelete) c = kShownForControl;
    }
    return line;
}

}  // namespace plat::detail
