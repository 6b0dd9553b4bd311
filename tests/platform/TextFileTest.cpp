#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/Errors.h"
#include "platform/Path.h"
#include "platform/TextFile.h"
#include "support/TableBuilder.h"

using namespace plat;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Eof is asked before each read, so an empty file gives no lines only if Eof is already true right
// after Open.
static std::vector<std::string> ReadAll(const std::string& path) {
    TextReader r;
    r.Open(path);
    std::vector<std::string> lines;
    while (!r.Eof()) lines.push_back(r.ReadLine());
    return lines;
}

TEST(TextReader, LineRules) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\nlast", {"a", "last"}},
        {"\n\n", {"", ""}},
        {"a\rb\n", {"a\rb"}},               // a lone CR stays in the line
        {"a\r\r\n", {"a\r"}},               // only the CR right before LF goes
        {"one\x1Atwo\n", {"one"}},          // 0x1A ends the file
        {"x\n\x1A", {"x"}},
        {std::string("n\0l\n", 4), {std::string("n\0l", 3)}},
        {" #x\n#c\n", {" #x", "#c"}},      // comments are the caller's business
        {"\xEF\xBB\xBF" "clients\r\nx\n", {"clients", "x"}},  // a byte order mark is no part of a name
        {"\xEF\xBB\xBF", {}},
        {"a\n\xEF\xBB\xBF\n", {"a", "\xEF\xBB\xBF"}},  // only at the start
        {"\xEF\xBBx\n", {"\xEF\xBBx"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFileBytes(dir.File("l.lst"), c.bytes);
        EXPECT_EQ(ReadAll(dir.File("l.lst")), c.lines) << "input: " << c.bytes;
    }
    std::string longLine(100000, 'z');
    WriteFileBytes(dir.File("l.lst"), longLine + "\r\n");
    EXPECT_EQ(ReadAll(dir.File("l.lst")), std::vector<std::string>{longLine});
}

// A list that is missing, or that is a folder, cannot be opened; the message
// names it and says which.
TEST(TextReader, MissingFileOrFolderNamesIt) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder.lst"));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"nolist.lst", "файл не найден"}, {"folder.lst", "это не файл"}};
    for (const auto& c : cases) {
        TextReader r;
        try {
            r.Open(dir.File(c.name));
            ADD_FAILURE() << c.name;
        } catch (const IoError& e) {
            const std::string shown = MessageToUtf8(e.what());
            EXPECT_NE(shown.find(c.name), std::string::npos) << shown;
            EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
        }
    }
}

// The encoding of a list is decided from its whole text, also when a UTF-8
// sequence is cut by the reader's chunks, and stays for every line.
TEST(TextReader, EncodingOfTheWholeList) {
    TempDir dir;
    const std::string path = dir.File("l.lst");
    const std::string ascii(64 * 1024 - 1, 'a');
    const struct {
        std::string bytes;
        ListEncoding encoding;
    } cases[] = {
        {"ok\n", ListEncoding::Bytes},
        {"\xEF\xBB\xBFok\n", ListEncoding::Utf8},
        {ascii + "\n\xD0\x9A\xD0\xBB\n", ListEncoding::Utf8},  // "Кл" across the first chunk's end
        {ascii + "\xD0\x9A\n", ListEncoding::Utf8},
        {ascii + "\n\xCA\xEB\n", ListEncoding::Bytes},  // "Кл" in 1251
        {"\xD0\x9A\n\x1A\xCA\xEB", ListEncoding::Utf8},  // what follows 0x1A is no part of the list
    };
    for (const auto& c : cases) {
        WriteFileBytes(path, c.bytes);
        TextReader r;
        r.Open(path);
        EXPECT_EQ(r.Encoding(), c.encoding) << c.bytes.substr(c.bytes.size() > 20 ? c.bytes.size() - 20 : 0);
    }
}

TEST(TextWriter, WritesBytesUnchangedAndTruncates) {
    TempDir dir;
    const std::string path = dir.File("result.txt");
    // Longer than the new text, so bytes left over from the old file would show.
    WriteFileBytes(path, "old content that is longer");
    TextWriter w;
    w.Create(path);
    w.Write("[t] \xCE\xCA\r\n");
    w.Flush();
    EXPECT_EQ(ReadFileBytes(path), "[t] \xCE\xCA\r\n") << "on disk after Flush";
    w.Write("x\n");
    w.Close();
    EXPECT_EQ(ReadFileBytes(path), "[t] \xCE\xCA\r\nx\n");
    EXPECT_THROW(w.Write("y"), IoError);
    TextWriter bad;
    EXPECT_THROW(bad.Create(dir.File("no/such/dir/result.txt")), IoError);
}
