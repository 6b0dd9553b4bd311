// The part of the console output that does not depend on the system.
#include "platform/Console.h"

namespace plat::detail {

namespace {
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char kShownForControl = '?';
}  // namespace

std::string FitStatusLine(std::string_view utf8, std::size_t columns) {
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    std::string line;
    std::size_t shown = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        const bool continuation = (b & 0xC0) == 0x80;
        if (!continuation && shown++ == room) break;
        line += b < kFirstPrintable || b == kDelete ? kShownForControl : c;
    }
    return line;
}

}  // namespace plat::detail
