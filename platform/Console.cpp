// The part of the console output that does not depend on the system.
#include "platform/Console.h"

#include <vector>

namespace plat::detail {

namespace {
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char kShownForControl = '?';
constexpr char kBlank = ' ';
constexpr char kLineEnd = '\n';
constexpr std::string_view kColumnGap = "  ";
constexpr std::string_view kShownGap = " - ";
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

std::string BoxLayout(std::string_view text) {
    std::vector<std::string> lines;
    bool inParagraph = false;  // the last line is a paragraph's, to be continued
    while (!text.empty()) {
        const std::size_t end = text.find(kLineEnd);
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.front() == kBlank) {
            const std::size_t start = line.find_first_not_of(kBlank);
            std::string row(line.substr(start == std::string_view::npos ? line.size() : start));
            const std::size_t gap = row.find(kColumnGap);
            if (gap != std::string::npos) {
                const std::size_t next = row.find_first_not_of(kBlank, gap);
                row.replace(gap, (next == std::string::npos ? row.size() : next) - gap, kShownGap);
            }
            lines.push_back(row);
            inParagraph = false;
        } else if (!line.empty() && inParagraph) {
            lines.back() += kBlank;
            lines.back() += line;
        } else {
            lines.emplace_back(line);
            inParagraph = !line.empty();
        }
    }
    std::string out;
    for (const std::string& l : lines) {
        if (&l != &lines.front()) out += kLineEnd;
        out += l;
    }
    return out;
}

}  // namespace plat::detail
