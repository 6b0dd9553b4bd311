/*
 * Checks the line reader and the writer against real files in a temporary directory. Reader cases
 * write raw bytes, read them back through ReadAll and compare the lines; the writer's output is
 * read as raw bytes, which shows what has reached the file after Flush and after Close. Failures
 * to open, create or write must arrive as IoError.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Errors.h"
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
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFileBytes(dir.File("l.lst"), c.bytes);
        EXPECT_EQ(ReadAll(dir.File("l.lst")), c.lines) << "input: " << c.bytes;
    }
    // Far longer than a usual fixed line buffer, so a reader that cuts or splits long lines fails
    // here.
    std::string longLine(100000, 'z');
    WriteFileBytes(dir.File("l.lst"), longLine + "\r\n");
    EXPECT_EQ(ReadAll(dir.File("l.lst")), std::vector<std::string>{longLine});
}

TEST(TextReader, MissingFileNamesIt) {
    TempDir dir;
    TextReader r;
    try {
        // The error must come from Open itself, not from the first read.
        r.Open(dir.File("nolist.lst"));
        FAIL();
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("nolist.lst"), std::string::npos);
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
