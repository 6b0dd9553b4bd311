// The parts of the path rule (Path.h) that do not depend on the system.
#include "platform/Path.h"

#include <algorithm>
#include <cstdint>

#include "platform/Console.h"
#include "platform/File.h"

namespace plat {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char32_t kFirstC1 = 0x80;
constexpr char32_t kLastC1 = 0x9F;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII), or
// 0 when the bytes there are no such sequence (a stray continuation byte, an
// overlong form, a surrogate, a code above U+10FFFF, a cut sequence). The
// character's code goes to code.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& code) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        code = b;
        return 1;
    }
    std::size_t n;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, min = 0x80, code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, min = 0x800, code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, min = 0x10000, code = b & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        code = (code << 6) | (c & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

void AppendEscaped(std::string& out, unsigned char b) {
    out += "\\x";
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
}

}  // namespace

ListEncoding DetectListEncoding(std::string_view text) {
    ListEncodingScan scan;
    scan.Feed(text);
    return scan.Result();
}

void ListEncodingScan::Feed(std::string_view bytes) {
    for (std::size_t k = 0; bom_ && seen_ + k < kUtf8Bom.size() && k < bytes.size(); ++k)
        bom_ = bytes[k] == kUtf8Bom[seen_ + k];
    seen_ += bytes.size();
    if (invalid_) return;
    const std::string text = carry_ + std::string(bytes);
    carry_.clear();
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t n = Utf8SequenceAt(text, i, code);
        if (n == 0) {
            // A sequence cut by the end of this piece waits for the next one.
            const std::size_t rest = text.size() - i;
            if (rest < 4 && static_cast<unsigned char>(text[i]) >= 0xC2 &&
                static_cast<unsigned char>(text[i]) <= 0xF4) {
                bool prefix = true;
                for (std::size_t k = i + 1; k < text.size(); ++k)
                    prefix = prefix && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
                if (prefix) {
                    carry_ = text.substr(i);
                    return;
                }
            }
            invalid_ = true;
            return;
        }
        if (code >= kFirstC1 && code <= kLastC1) {
            invalid_ = true;
            return;
        }
        multiByte_ = multiByte_ || n > 1;
        i += n;
    }
}

ListEncoding ListEncodingScan::Result() const {
    if (bom_ && seen_ >= kUtf8Bom.size()) return ListEncoding::Utf8;
    return !invalid_ && carry_.empty() && multiByte_ ? ListEncoding::Utf8 : ListEncoding::Bytes;
}

namespace detail {

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t n = Utf8SequenceAt(text, i, code);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace detail

std::string ListedTableBase(const std::string& path, const std::string& ext) {
    if (path.size() <= ext.size() || FileExists(PathWithExtension(path, ext))) return path;
    const std::string tail = path.substr(path.size() - ext.size());
    const bool endsInExt = std::equal(tail.begin(), tail.end(), ext.begin(), ext.end(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
    if (!endsInExt || !FileExists(path)) return path;
    return path.substr(0, path.size() - ext.size());
}

namespace detail {

std::string EscapedUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const std::size_t n = Utf8SequenceAt(bytes, i, code);
        if (n == 0 || code < kFirstPrintable || code == kDelete) {
            AppendEscaped(out, static_cast<unsigned char>(bytes[i]));
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace detail

std::string MessageToUtf8(std::string_view message1251) {
    std::string out;
    std::size_t i = 0;
    while (i < message1251.size()) {
        const std::size_t start = message1251.find(kPathStart, i);
        if (start == std::string_view::npos) break;
        const std::size_t end = message1251.find(kPathEnd, start + 1);
        if (end == std::string_view::npos) break;
        out += Utf8From1251(message1251.substr(i, start - i));
        out.append(message1251.substr(start + 1, end - start - 1));  // UTF-8 already
        i = end + 1;
    }
    out += Utf8From1251(message1251.substr(i));
    return out;
}

}  // namespace plat
