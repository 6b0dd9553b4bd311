#include "platform/TextFile.h"

#include <cerrno>

#include "platform/Errors.h"
#include "platform/File.h"

namespace plat {

namespace {
constexpr int kLineFeed = 0x0A;
constexpr int kCarriageReturn = 0x0D;
constexpr int kEndOfFile = 0x1A;
constexpr std::size_t kScanChunk = 64 * 1024;

// The C library's reason for the last failure; stdio does not always set one.
IoReason LastReason() { return IoReason::Errno(errno != 0 ? errno : EIO); }
}  // namespace

TextReader::~TextReader() {
    if (file_) std::fclose(file_);
}

void TextReader::Open(const std::string& path) {
    Close();
    path_ = path;
    if (!FileExists(path)) {
        if (detail::PathNamesAnything(path)) ThrowIoError(path, IoAction::Open, IoReason::Of(IoReason::Source::NotAFile));
        ThrowIoError(path, IoAction::Open, IoReason::Errno(ENOENT));
    }
    file_ = detail::OpenCFile(path, "rb");
    if (!file_) ThrowIoError(path, IoAction::Open, IoReason::Errno(errno));
    ended_ = false;
    // The encoding is a property of the whole text, up to its end marker.
    ListEncodingScan scan;
    std::string chunk(kScanChunk, '\0');
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file_);
        const std::string_view piece(chunk.data(), n);
        const std::size_t end = piece.find(static_cast<char>(kEndOfFile));
        scan.Feed(piece.substr(0, end));
        if (end != std::string_view::npos || n < chunk.size()) break;
    }
    if (std::ferror(file_)) ThrowIoError(path_, IoAction::Read, LastReason());
    encoding_ = scan.Result();
    std::rewind(file_);
    char bom[kUtf8Bom.size()];
    if (std::fread(bom, 1, sizeof bom, file_) != sizeof bom || std::string_view(bom, sizeof bom) != kUtf8Bom)
        std::rewind(file_);
}

int TextReader::Peek() {
    int c = std::getc(file_);
    if (c == EOF) {
        // getc returns EOF for a failure as well as for the end; only ferror tells them apart.
        if (std::ferror(file_)) ThrowIoError(path_, IoAction::Read, LastReason());
        ended_ = true;
        return EOF;
    }
    if (c == kEndOfFile) {
        ended_ = true;
        return EOF;
    }
    // Puts the byte back so that the next ReadLine starts with it; stdio guarantees room for one
    // such byte.
    std::ungetc(c, file_);
    return c;
}

bool TextReader::Eof() {
    if (!file_) ThrowIoError(path_, IoAction::Read, IoReason::Of(IoReason::Source::NotOpen));
    if (ended_) return true;
    return Peek() == EOF;
}

std::string TextReader::ReadLine() {
    if (!file_) ThrowIoError(path_, IoAction::Read, IoReason::Of(IoReason::Source::NotOpen));
    std::string line;
    // At the end this yields an empty string, just as a blank line does, so callers ask Eof first.
    // The bytes "ab", CR, LF, 0x1A, "cd" give one line, "ab".
    while (!ended_) {
        int c = std::getc(file_);
        if (c == EOF) {
            if (std::ferror(file_)) ThrowIoError(path_, IoAction::Read, LastReason());
            ended_ = true;
            break;
        }
        if (c == kEndOfFile) {
            ended_ = true;
            break;
        }
        if (c == kLineFeed) break;
        line.push_back(static_cast<char>(c));
    }
    // Takes off one CR at most, and does so for a last line without LF too.
    if (!line.empty() && line.back() == static_cast<char>(kCarriageReturn)) line.pop_back();
    return line;
}

void TextReader::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

TextWriter::~TextWriter() {
    if (file_) std::fclose(file_);
}

void TextWriter::Create(const std::string& path) {
    if (file_) std::fclose(file_);
    path_ = path;
    file_ = detail::OpenCFile(path, "wb");
    if (!file_) ThrowIoError(path, IoAction::Create, IoReason::Errno(errno));
}

void TextWriter::Write(const std::string& text) {
    if (!file_) ThrowIoError(path_, IoAction::Write, IoReason::Of(IoReason::Source::NotOpen));
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        ThrowIoError(path_, IoAction::Write, LastReason());
}

void TextWriter::Flush() {
    if (!file_) ThrowIoError(path_, IoAction::Write, IoReason::Of(IoReason::Source::NotOpen));
    if (std::fflush(file_) != 0) ThrowIoError(path_, IoAction::Write, LastReason());
}

void TextWriter::Close() {
    if (!file_) return;
    int r = std::fclose(file_);
    // Cleared before the throw: fclose gives up the stream even when it fails, and the destructor
    // must not close it again.
    file_ = nullptr;
    if (r != 0) ThrowIoError(path_, IoAction::Write, LastReason());
}

}  // namespace plat
