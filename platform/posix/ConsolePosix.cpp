// Standard error on POSIX systems: Windows 1251 texts are converted to UTF-8
// with the C library's iconv, paths in them (Path.h) are UTF-8 already; the status line is redrawn with a carriage
// return and the terminal's "erase to end of line" sequence.
#include <cerrno>
#include <iconv.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Console.h"
#include "platform/Path.h"

namespace plat {

namespace {

constexpr const char kFromCode[] = "CP1251";
constexpr const char kToCode[] = "UTF-8";
constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr const char kEraseLine[] = "\r\x1B[K";     // back to column 1, erase to its end
constexpr std::size_t kDefaultColumns = 80;

bool statusShown = false;

void WriteAll(const std::string& bytes, int fd = STDERR_FILENO) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nothing more can be said on standard error
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::size_t TerminalColumns() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return kDefaultColumns;
}

}  // namespace

std::string Utf8From1251(std::string_view text1251) {
    std::string out;
    iconv_t cd = iconv_open(kToCode, kFromCode);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter in this C library: ASCII stays, the rest is unreadable.
        for (char c : text1251) {
            if (static_cast<unsigned char>(c) < 0x80) out += c; else out += kReplacement;
        }
        return out;
    }
    // A 1251 byte becomes at most 3 UTF-8 bytes.
    char* in = const_cast<char*>(text1251.data());
    std::size_t inLeft = text1251.size();
    std::string buf(3 * inLeft + 3, '\0');
    while (inLeft > 0) {
        char* to = buf.data();
        std::size_t toLeft = buf.size();
        const std::size_t r = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buf.data(), buf.size() - toLeft);
        if (r == static_cast<std::size_t>(-1) && inLeft > 0) {
            if (errno == E2BIG) continue;
            // A byte without a character (0x98): shown as the replacement.
            out += kReplacement;
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

bool StdErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void WriteStdErr(std::string_view text1251) {
    ClearStdErrStatus();
    WriteAll(MessageToUtf8(text1251));
}

void WriteStdOut(std::string_view text1251) { WriteAll(MessageToUtf8(text1251), STDOUT_FILENO); }

void ShowStdErrStatus(std::string_view text1251) {
    if (!StdErrIsTerminal()) return;
    WriteAll(kEraseLine + detail::FitStatusLine(MessageToUtf8(text1251), TerminalColumns()));
    statusShown = true;
}

void ClearStdErrStatus() {
    if (!statusShown) return;
    WriteAll(kEraseLine);
    statusShown = false;
}

}  // namespace plat
