// Standard error of the batch run: Windows 1251 texts in the terminal's
// encoding, the progress line at a terminal (and nothing elsewhere), and a
// viewer whose chatter never reaches the batch run's standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/batch/BatchProgress.h"
#include "batch/BatchProcess.h"
#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "platform/Console.h"
#include "platform/Path.h"
#include "support/TableBuilder.h"

#ifndef _WIN32
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::WriteFileBytes;

namespace {

TableBuilder CleanTable(int records) {
    TableBuilder t;
    t.Field("NAME", 'C', 8).Field("SUM", 'N', 6, 1);
    for (int i = 0; i < records; ++i) t.Record({"Anna", "  12.5"});
    return t;
}

// The number of Unicode characters of a UTF-8 text, or -1 when it is not
// valid UTF-8.
long Utf8Characters(const std::string& s) {
    long n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return -1;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return -1;
        i += len;
    }
    return n;
}

TEST(Console, Utf8From1251) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"OK [a/b] \t\r\n", "OK [a/b] \t\r\n"},
        {"\xD2\xE5\xF1\xF2 \xC1\xC4", "Тест БД"},
        {"\xC0\xDF\xE0\xFF", "АЯая"},
        {"\xA8\xB8\xB9", "Ёё№"},
        {"\xAB\xBB\x96\x97\x85", "«»–—…"},
        {"a\x98z", "a\xEF\xBF\xBDz"},  // 0x98 has no character in 1251
        {std::string("\0\x01", 2), std::string("\0\x01", 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::Utf8From1251(c.in), c.out) << c.in;

    // Every byte gives exactly one character, so nothing is lost or merged.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8Characters(plat::Utf8From1251(all)), 256);
}

TEST(Console, StatusLineFitsTheTerminal) {
    using plat::detail::FitStatusLine;
    EXPECT_EQ(FitStatusLine("abcdef", 80), "abcdef");
    EXPECT_EQ(FitStatusLine("abcdef", 5), "abcd");  // never up to the last column
    EXPECT_EQ(FitStatusLine("abcdef", 1), "");
    EXPECT_EQ(FitStatusLine("abcdef", 0), "");
    EXPECT_EQ(FitStatusLine("a\tb\x1B[2Jc\x7FА", 80), "a?b?[2Jc?А");
    EXPECT_EQ(FitStatusLine("Бухгалтерия/клиенты", 12), "Бухгалтерия");  // characters, not bytes
}

TEST(Console, BoxLayoutJoinsParagraphsAndKeepsRows) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"one line\n", "one line"},
        {"a wrapped\nparagraph\n\nnext one\n", "a wrapped paragraph\n\nnext one"},
        {"rows:\n  -t LIST     batch run\n  --help  usage\nafter\nthem\n",
         "rows:\n-t LIST - batch run\n--help - usage\nafter them"},
        {"  [x] OK  a  b\n", "[x] OK - a  b"},  // only the first gap
        {"  no gap\n", "no gap"},
        {"  trailing   \n", "trailing - "},
        {"   \n", ""},
        {"no line end", "no line end"},
        {"\n\nx", "\n\nx"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::detail::BoxLayout(c.in), c.out) << c.in;
}

TEST(BatchProgress, LineNamesTableCountRecordsAndName) {
    BatchProgress known(5);
    known.StartTable(2, plat::PathInMessage("data/Бухгалтерия"));
    EXPECT_EQ(plat::MessageToUtf8(known.Line()), "Таблица 2 из 5 (прочитано записей: 0): data/Бухгалтерия");
    known.ShowStatus(plat::Variant::FromInt(17), "prefix");
    known.ShowStatus(plat::Variant("not a count"), "");
    EXPECT_EQ(plat::MessageToUtf8(known.Line()), "Таблица 2 из 5 (прочитано записей: 17): data/Бухгалтерия");
    known.StartTable(3, "x");
    EXPECT_EQ(plat::Utf8From1251(known.Line()), "Таблица 3 из 5 (прочитано записей: 0): x");

    BatchProgress unknown(0);
    unknown.StartTable(4, "y");
    EXPECT_EQ(plat::Utf8From1251(unknown.Line()), "Таблица 4 (прочитано записей: 0): y");
}

// The batch run's progress gets the number of every record the scan reads.
TEST(BatchProgress, CheckerReportsRecordsReadInTheBatchRun) {
    struct Recorder : CheckerUi {
        std::vector<std::int64_t> records;
        int asked = 0;
        void ShowStatus(const plat::Variant& v, const std::string&) override {
            if (v.Kind() == plat::VarKind::Int) records.push_back(v.Int());
        }
        bool AskYesNo(const std::string&) override { return ++asked, false; }
        void SetStartEnabled(bool) override { ++asked; }
    } recorder;
    testsupport::TempDir dir;
    const std::string table = dir.File("t.dbf");
    CleanTable(3).Write(table);
    const std::string before = ReadFileBytes(table);
    BatchSeam = &recorder;
    TestTable(dir.File("t"), false);
    BatchSeam = nullptr;
    ErrorList.clear();
    EXPECT_EQ(recorder.records, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(recorder.asked, 0);
    EXPECT_EQ(ReadFileBytes(table), before);
}

#ifndef _WIN32

// The stand-in viewer's folder beside the sandbox's work folder.
std::string ViewerPath(const batchtest::BatchSandbox& box) { return box.Work() + "/../bin/xdg-open"; }

// A viewer that talks on both its outputs (as xdg-open does on a machine
// without a desktop) and then records its argument, like the sandbox's own.
TEST(QuietViewer, ViewerOutputDoesNotReachTheBatchRun) {
    batchtest::BatchSandbox box;
    const std::string record = box.Work() + "/../viewer.log";
    WriteFileBytes(ViewerPath(box), "#!/bin/sh\n"
                                    "echo 'xdg-open: no method available for opening' >&2\n"
                                    "echo 'www-browser: not found'\n"
                                    "sleep 1\n"
                                    "echo 'still here' >&2\n"
                                    "{ echo \"$#\"; printf '%s\\n' \"$1\"; } > '" + record + ".tmp' && mv '" +
                                        record + ".tmp' '" + record + "'\n");
    chmod(ViewerPath(box).c_str(), 0755);
    TableBuilder bad = CleanTable(1);
    bad.Record({"Bob", "  1,50"});
    bad.Write(box.File("bad.dbf"));
    const auto tables = box.Tables();
    WriteFileBytes(box.File("l.lst"), "bad\n");

    const batchtest::RunResult r = box.Run({"-t", "l.lst"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");  // not the viewer's lines, and no progress line either
    EXPECT_EQ(box.WaitForViewer(), box.ViewerOnResult());
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[bad] Error\r\n");
    auto after = box.Tables();
    after.erase(box.File("l.lst"));
    EXPECT_EQ(after, tables);
}

struct PtyRun {
    int exitCode = -1;
    std::string out;  // what the terminal received
};

// Runs dbfcheck with its standard error on a pseudo terminal of the given
// width (standard output on /dev/null), in the sandbox's work folder.
PtyRun RunOnTerminal(const batchtest::BatchSandbox& box, const std::vector<std::string>& args, unsigned short cols) {
    PtyRun r;
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = cols;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "openpty";
        return r;
    }
    const std::string path = box.Work() + "/../bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        if (chdir(box.Work().c_str()) != 0) _exit(126);
        setenv("PATH", path.c_str(), 1);
        alarm(60);
        std::vector<char*> argv{const_cast<char*>(DBFCHECK_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(DBFCHECK_BINARY, argv.data());
        _exit(127);
    }
    close(slave);
    char buf[512];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            r.out.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO: the last holder of the terminal has ended
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

constexpr char kErase[] = "\r\x1B[K";

// The pieces of terminal output between the erase sequences.
std::vector<std::string> StatusDraws(const std::string& out) {
    std::vector<std::string> draws;
    std::size_t at = out.find(kErase);
    while (at != std::string::npos) {
        const std::size_t from = at + sizeof kErase - 1;
        at = out.find(kErase, from);
        draws.push_back(out.substr(from, at == std::string::npos ? std::string::npos : at - from));
    }
    return draws;
}

class TerminalProgress : public ::testing::Test {
protected:
    void SetUp() override {
        longDir = std::string(70, 'd');
        std::filesystem::create_directory(box.File(longDir));
        CleanTable(3).Write(box.File("a.dbf"));
        CleanTable(2).Write(box.File("b.dbf"));
        CleanTable(4).Write(box.File(longDir + "/c.dbf"));
        WriteFileBytes(box.File("l.lst"), "# three tables\na\n\nb\n" + longDir + "/c\n");
        tables = box.Tables();
        tables.erase(box.File("l.lst"));
    }
    // The run must never write a table.
    void TearDown() override {
        auto after = box.Tables();
        after.erase(box.File("l.lst"));
        EXPECT_EQ(after, tables);
    }

    batchtest::BatchSandbox box;
    std::string longDir;
    std::map<std::string, std::string> tables;
};

TEST_F(TerminalProgress, OneRewrittenLineClearedAtTheEnd) {
    const PtyRun term = RunOnTerminal(box, {"-t", "l.lst"}, 60);
    ASSERT_EQ(term.exitCode, 0) << term.out;
    const std::string resultAtTerminal = ReadFileBytes(box.ResultPath());

    // The first table's line, in UTF-8, at the start; the last erase at the end.
    ASSERT_EQ(term.out.rfind(std::string(kErase) + "Таблица 1 из 3 (прочитано записей: 0): a", 0), 0u) << term.out;
    const std::vector<std::string> draws = StatusDraws(term.out);
    ASSERT_GE(draws.size(), 2u);
    EXPECT_EQ(draws.back(), "");  // cleared, nothing after it
    for (const std::string& d : draws) {
        EXPECT_EQ(d.find('\n'), std::string::npos) << d;
        EXPECT_LE(Utf8Characters(d), 59) << d;  // cut before the terminal's last column
    }

    // The same run without a terminal: the same result.txt, and not a byte on
    // standard error.
    const batchtest::RunResult plain = box.Run({"-t", "l.lst"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), resultAtTerminal);
    EXPECT_EQ(resultAtTerminal, "[a] OK\r\n[b] OK\r\n[" + longDir + "/c] OK\r\n");
}

TEST_F(TerminalProgress, ErrorMessageOnALineOfItsOwnInUtf8) {
    WriteFileBytes(box.File("l.lst"), "a\nmissing\nb\n");
    const PtyRun term = RunOnTerminal(box, {"-t", "l.lst"}, 80);
    EXPECT_EQ(term.exitCode, 1);
    // The progress line is taken away before the message, which starts at
    // the line's beginning and ends the output.
    const std::size_t msg = term.out.find("dbfcheck: ");
    ASSERT_NE(msg, std::string::npos) << term.out;
    EXPECT_GE(msg, sizeof kErase - 1);
    EXPECT_EQ(term.out.substr(msg - (sizeof kErase - 1), sizeof kErase - 1), kErase);
    const std::string message = term.out.substr(msg);
    EXPECT_NE(message.find("missing"), std::string::npos) << message;
    EXPECT_EQ(message.find(kErase), std::string::npos) << message;
    EXPECT_GT(Utf8Characters(message), 0) << message;
    EXPECT_EQ(message.substr(message.size() - 2), "\r\n");  // the terminal turns the line end into CR LF
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[a] OK\r\n[missing] ");
}

// A UTF-8 terminal shows UTF-8 names as they are, in the progress line and
// in a message, the Russian texts converted around them.
TEST_F(TerminalProgress, Utf8NamesReadableAtTheTerminal) {
    std::filesystem::create_directory(box.File("Бухгалтерия"));
    CleanTable(2).Write(box.File("Бухгалтерия/клиенты.dbf"));
    tables = box.Tables();
    tables.erase(box.File("l.lst"));
    WriteFileBytes(box.File("l.lst"), "Бухгалтерия/клиенты\nБухгалтерия/нет\n");
    const PtyRun term = RunOnTerminal(box, {"-t", "l.lst"}, 80);
    EXPECT_EQ(term.exitCode, 1);
    EXPECT_EQ(term.out.rfind(std::string(kErase) + "Таблица 1 из 2 (прочитано записей: 0): Бухгалтерия/клиенты", 0),
              0u)
        << term.out;
    EXPECT_NE(term.out.find(std::string(kErase) +
                            "dbfcheck: Не удаётся открыть файл \"Бухгалтерия/нет.dbf\": файл не найден\r\n"),
              std::string::npos)
        << term.out;
}

#endif  // _WIN32

}  // namespace
