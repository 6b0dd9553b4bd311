// Text files of the batch run: the list file (read) and the result file
// (written). Both work on bytes; no line-end translation takes place, so a
// writer writes exactly the bytes it is given.
#pragma once

#include <cstdio>
#include <string>

#include "platform/Path.h"

namespace plat {

// Reads lines: a line ends at LF (0x0A), a CR (0x0D) directly before the LF
// is not part of it, a byte 0x1A marks the end of the file, and a last line
// without line end is still a line. Lines may be of any length. A UTF-8 byte
// order mark at the start of the file is not part of the first line.
class TextReader {
public:
    TextReader() = default;
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // IoError when it cannot be opened, also for a folder or a device: only
    // a file is read (a fifo would block the open).
    void Open(const std::string& path);
    // How the lines of the open file name tables (see Path.h), decided from
    // the whole file when it was opened.
    ListEncoding Encoding() const { return encoding_; }
    bool Eof();                          // no further line
    std::string ReadLine();              // the next line; IoError on a read failure
    void Close();

private:
    int Peek();
    std::FILE* file_ = nullptr;
    std::string path_;
    bool ended_ = false;
    ListEncoding encoding_ = ListEncoding::Bytes;
};

// Creates (or truncates) a file and writes bytes to it.
class TextWriter {
public:
    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    void Create(const std::string& path);  // IoError when it cannot be created
    void Write(const std::string& text);   // IoError on failure
    void Flush();                          // to the operating system; IoError on failure
    void Close();                          // IoError when the last write fails
    bool IsOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace plat
