// The batch run: tests every table named in a list file and writes one
// verdict per table to result.txt in the current directory.
//
// List file: one table base name per line (the .dbf path without ".dbf"),
// taken byte for byte; lines end at LF with an optional CR before it, 0x1A
// ends the file; empty lines and lines starting with '#' are skipped.
//
// result.txt, per table line, CR LF line ends:
//   "[" name "] " then "OK" or "Error"
// with the record checker's two count notes and an empty line between the
// prefix and the verdict when the record count is out of step.
#include "app/BatchRun.h"

#include <cstdio>

#include "app/RecordChecker.h"
#include "dbf/TDBF_Data.h"
#include "platform/File.h"
#include "platform/Shell.h"
#include "platform/Text1251.h"

plat::TextWriter* ResultFile = nullptr;

namespace {

constexpr const char* kResultName = "result.txt";
constexpr char kCommentMark = '#';
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kVerdictOk = "OK";
constexpr const char* kVerdictError = "Error";

constexpr auto kWaitingPrefix = plat::Win1251("dbfcheck: ожидание ");
constexpr auto kWaitingReason = plat::Win1251(": файл занят другой программой\n");

// While the batch run waits for a table or memo file that another program
// holds, standard error says so, once per table.
struct WaitNotice {
    WaitNotice() {
        dbf::SetOpenWaitNotifier([](const std::string& path) {
            const std::string line = kWaitingPrefix.str() + path + kWaitingReason.str();
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        });
    }
    ~WaitNotice() { dbf::SetOpenWaitNotifier(nullptr); }
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;
};

// Clears the global ResultFile when the batch run leaves, also through an error.
struct ResultFileScope {
    explicit ResultFileScope(plat::TextWriter& writer) { ResultFile = &writer; }
    ~ResultFileScope() { ResultFile = nullptr; }
    ResultFileScope(const ResultFileScope&) = delete;
    ResultFileScope& operator=(const ResultFileScope&) = delete;
};

// Tests the tables of the open list; true when a table got "Error".
bool TestListedTables(plat::TextReader& list, plat::TextWriter& result) {
    bool failed = false;
    std::string line;
    while (!list.Eof()) {
        line = list.ReadLine();
        if (line.empty() || line[0] == kCommentMark) continue;
        result.Write("[" + line + "] ");
        result.Flush();  // the prefix is on disk before the table is tested
        ErrorList.clear();
        TestTable(line, false);
        if (!ErrorList.empty()) {
            result.Write(std::string(kVerdictError) + kLineEnd);
            failed = true;
        } else {
            result.Write(std::string(kVerdictOk) + kLineEnd);
        }
    }
    return failed;
}

}  // namespace

void RunBatch(const std::string& listFile) {
    bool report = false;
    if (!plat::FileExists(listFile)) {
        report = true;  // nothing is tested; the viewer opens whatever result.txt there is
    } else {
        plat::TextReader list;
        list.Open(listFile);  // before result.txt: a list that cannot be read leaves it alone
        plat::TextWriter result;
        result.Create(kResultName);
        {
            ResultFileScope scope(result);
            WaitNotice notice;
            report = TestListedTables(list, result);
        }
        list.Close();
        result.Close();
    }
    if (report)
        plat::OpenInTextViewer(plat::CurrentDirectory() + plat::PathSeparator() + kResultName);
}
