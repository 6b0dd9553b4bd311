// The batch run: tests every table named in a list file and writes one
// verdict per table to result.txt in the current directory.
//
// List file: one table base name per line (the .dbf path without ".dbf",
// or with it when no "<line>.dbf" exists), taken byte for byte as a path in
// the list's encoding (plat::ListLineToPath); lines end at LF with an
// optional CR before it, 0x1A ends the file, a UTF-8 byte order mark at the
// start is skipped; empty lines and lines starting with '#' are skipped. A
// list that is missing or no file, and a line holding a NUL byte, end the
// run with an error.
//
// result.txt, per table line, CR LF line ends:
//   "[" name "] " then "OK" or "Error"
// with the record checker's two count notes and an empty line between the
// prefix and the verdict when the record count is out of step.
#include "app/batch/BatchRun.h"

#include <memory>
#include <stdexcept>

#include "app/batch/BatchProgress.h"
#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Data.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Shell.h"
#include "platform/Text1251.h"

namespace {

constexpr const char* kResultName = "result.txt";
constexpr char kCommentMark = '#';
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kVerdictOk = "OK";
constexpr const char* kVerdictError = "Error";
constexpr const char* kNoteCountMismatch = plat::Win1251Str<"  В базе данных несоответствие количества строк.">;
constexpr const char* kNoteNoFullTest = plat::Win1251Str<"  Его полная проверка не может быть произведена.">;

constexpr auto kWaitingPrefix = plat::Win1251("dbfcheck: ожидание ");
constexpr auto kWaitingReason = plat::Win1251(": файл занят другой программой\n");
constexpr auto kLineOf = plat::Win1251("Строка ");
constexpr auto kOfList = plat::Win1251(" файла списка \"");
constexpr auto kHoldsNul = plat::Win1251("\" содержит нулевой байт: \"");

// While the batch run waits for a table or memo file that another program
// holds, standard error says so, once per table.
struct WaitNotice {
    WaitNotice() {
        dbf::SetOpenWaitNotifier([](const std::string& path) {
            plat::WriteStdErr(kWaitingPrefix.str() + plat::PathInMessage(path) + kWaitingReason.str());
        });
    }
    ~WaitNotice() { dbf::SetOpenWaitNotifier(nullptr); }
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;
};

bool IsTableLine(const std::string& line) { return !line.empty() && line[0] != kCommentMark; }

// The number of table lines of the list, for the progress line; 0 when the
// list cannot be read to its end (the run itself then meets the error).
std::uint64_t CountTableLines(const std::string& listFile) {
    try {
        plat::TextReader list;
        list.Open(listFile);
        std::uint64_t n = 0;
        while (!list.Eof())
            if (IsTableLine(list.ReadLine())) ++n;
        list.Close();
        return n;
    } catch (const std::exception&) {
        return 0;
    }
}

// The progress line's record counts come through the checker's status.
struct ProgressScope {
    explicit ProgressScope(BatchProgress* progress) { BatchSeam = progress; }
    ~ProgressScope() { BatchSeam = nullptr; }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};

// A NUL byte ends a name at the system: such a line would name another file
// than it shows (and the table itself as its memo file).
void RefuseNulLine(const std::string& listFile, std::uint64_t lineNo, const std::string& line) {
    throw std::runtime_error(kLineOf.str() + std::to_string(lineNo) + kOfList.str() + plat::PathInMessage(listFile) +
                             kHoldsNul.str() + plat::PathInMessage(line) + "\"");
}

// Tests the tables of the open list; true when a table got "Error".
bool TestListedTables(const std::string& listFile, plat::TextReader& list, plat::TextWriter& result,
                      BatchProgress* progress) {
    bool failed = false;
    std::string line;
    std::uint64_t k = 0, lineNo = 0;
    while (!list.Eof()) {
        line = list.ReadLine();
        ++lineNo;
        if (!IsTableLine(line)) continue;
        if (line.find('\0') != std::string::npos) RefuseNulLine(listFile, lineNo, line);
        const std::string path = plat::ListLineToPath(line, list.Encoding());
        if (progress) progress->StartTable(++k, plat::PathInMessage(path));
        result.Write("[" + line + "] ");  // the line as read
        result.Flush();  // the prefix is on disk before the table is tested
        ErrorList.clear();
        const TestResult tested = TestTableInBatch(plat::ListedTableBase(path, dbf::kDbfExt), result);
        if (!ErrorList.empty() || tested.unchecked != Unchecked::None) {
            result.Write(std::string(kVerdictError) + kLineEnd);
            failed = true;
        } else {
            result.Write(std::string(kVerdictOk) + kLineEnd);
        }
    }
    return failed;
}

}  // namespace

TestResult TestTableInBatch(const std::string& baseName, plat::TextWriter& result) {
    const TestResult tested = TestTable(baseName, false);
    if (tested.countMismatch) {
        result.Write(std::string(kNoteCountMismatch) + kLineEnd);
        result.Write(std::string(kNoteNoFullTest) + kLineEnd);
        result.Write(kLineEnd);
    } else if (tested.unchecked != Unchecked::None) {
        // In the count notes' form: two blanks, the text, a line end, an empty line.
        result.Write("  " + tested.text + kLineEnd);
        result.Write(kLineEnd);
    }
    return tested;
}

void RunBatch(const std::string& listFile) {
    // A list that is missing, or a folder, is an error like any other: its
    // message names the list, and no viewer shows a result.txt this run did
    // not write.
    plat::TextReader list;
    list.Open(listFile);  // before result.txt: a list that cannot be read leaves it alone
    // Progress only at a terminal: scripts see no change on standard error.
    std::unique_ptr<BatchProgress> progress;
    if (plat::StdErrIsTerminal()) progress = std::make_unique<BatchProgress>(CountTableLines(listFile));
    plat::TextWriter result;
    result.Create(kResultName);
    bool report = false;
    {
        ProgressScope progressScope(progress.get());
        WaitNotice notice;
        report = TestListedTables(listFile, list, result, progress.get());
    }
    progress.reset();  // the status line goes before the viewer starts
    list.Close();
    result.Close();
    if (report)
        plat::OpenInTextViewer(plat::CurrentDirectory() + plat::PathSeparator() + kResultName);
}
