// Failed reads, writes and flushes during a review, made by the platform's
// fault injection: the window shows the error box, never says the
// correction is done, and the table keeps what it held.
#include <cerrno>

#include "WindowTestSupport.h"
#include "dbf/TDBF_Data.h"
#include "platform/FaultInjection.h"

using namespace wintest;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

class IoFailureTest : public WindowTest {
protected:
    void TearDown() override {
        plat::ClearFileFaults();
        WindowTest::TearDown();
    }
    bool SaidDone() const {
        return std::count(statuses.begin(), statuses.end(), U("исправление закончено")) > 0;
    }
};

// A table with a faulty NAME and a faulty memo, both corrected. The record
// write, the memo write or the read of the record for the write-back fails:
// the review stays on the record, nothing reaches the files; once the fault
// is gone "далее" writes the record.
TEST_F(IoFailureTest, FailedWriteBackKeepsTheReviewOnItsRecord) {
    struct Case {
        const char* what;
        const char* file;
        plat::FaultKind kind;
        int error;
    };
    const Case cases[] = {
        {"record write", ".dbf", plat::FaultKind::Write, ENOSPC},
        {"record read", ".dbf", plat::FaultKind::Read, EIO},
        {"memo write", ".dbt", plat::FaultKind::Write, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string base = dir.File("f");
        TableBuilder t;
        t.Version(0x83).Field("NAME", 'C', 4).Field("NOTE", 'M', 10);
        t.Record({"A\x01", "         1"});
        t.Write(base + ".dbf");
        MemoBuilder(2).Standard(1, "m\x01").EndAfterBlock(1).Write(base + ".dbt");
        const std::string dbfBefore = ReadFileBytes(base + ".dbf");
        const std::string dbtBefore = ReadFileBytes(base + ".dbt");
        boxes.clear();
        statuses.clear();

        Choose(base + ".dbf");
        Start();
        ASSERT_EQ(Status(), Position(1, 1, 1));
        Correct(U("Ann"));
        Next();
        ASSERT_EQ(Status(), Position(1, 1, 2));
        Correct(U("memo"));
        // Only what lies at or past the first record (the header stays readable).
        const std::uint64_t from = std::string(c.file) == ".dbf" ? t.ComputedHeaderLen() : 0;
        plat::InjectFileFault(base + c.file, c.kind, from, c.error);
        Next();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, win::BoxKind::Error);
        EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(base))) << boxes[0].text.toStdString();
        EXPECT_FALSE(SaidDone());
        EXPECT_TRUE(form->P1->isVisible());
        EXPECT_EQ(form->L5->text(), U("1"));
        // Read through the window's handles (Windows refuses other opens);
        // the injected fault is lifted for that read.
        plat::ClearFileFaults();
        EXPECT_EQ(HeldTableBytes(), dbfBefore);
        // A memo text stored before the record write failed went to fresh
        // blocks after the file's end, referenced by nothing: only the
        // counter and what lies after the old end may differ.
        const std::string dbtNow = HeldMemoBytes();
        plat::InjectFileFault(base + c.file, c.kind, from, c.error);
        ASSERT_GE(dbtNow.size(), dbtBefore.size());
        for (std::size_t off : testsupport::DiffOffsets(dbtBefore, dbtNow.substr(0, dbtBefore.size())))
            EXPECT_LT(off, 4u) << "memo byte changed at " << off;

        // The review is on the record with its last corrected field shown,
        // which takes a new correction.
        EXPECT_EQ(Status(), Position(1, 1, 2));
        EXPECT_EQ(form->E->text(), U("memo"));
        Correct(U("memo 2"));
        EXPECT_EQ(Cell(1, 1), U("memo 2"));

        plat::ClearFileFaults();
        Next();
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(Status(), U("исправление закончено"));
        const std::string after = ReadFileBytes(base + ".dbf");
        EXPECT_EQ(after.substr(t.ComputedHeaderLen() + 1, 4), "Ann ");
        EXPECT_EQ(FirstRecordText(base, 1), "memo 2");
    }
}

// The flush at the review's end fails: the error box, the review ends
// without "исправление закончено", and the window is idle again.
TEST_F(IoFailureTest, FailedFlushAtTheEndIsReported) {
    TempDir dir;
    const std::string path = dir.File("c.dbf");
    TableBuilder t;
    t.Field("NAME", 'C', 4).Record({"A\x01"});
    t.Write(path);

    Choose(path);
    Start();
    Correct(U("Ann"));
    plat::InjectFileFault(path, plat::FaultKind::Flush, 0, EIO);
    Next();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Error);
    EXPECT_FALSE(SaidDone());
    EXPECT_EQ(Status(), U("Исправление не закончено: ошибка записи в БД"));
    EXPECT_FALSE(form->P1->isVisible());
    EXPECT_TRUE(form->Btn->isEnabled());
    EXPECT_EQ(CheckTable, nullptr);
}

// Reads of the table fail past its header while the test scans: the error
// box, never "Ошибок не обнаружено", and the window is idle again.
TEST_F(IoFailureTest, FailedReadDuringTheScanIsReported) {
    TempDir dir;
    const std::string path = dir.File("r.dbf");
    TableBuilder t;
    t.Field("NAME", 'C', 4).Record({"ok"}).Record({"A\x01"});
    t.Write(path);
    const std::string before = ReadFileBytes(path);
    plat::InjectFileFault(path, plat::FaultKind::Read, t.ComputedHeaderLen() + t.ComputedRecLen(), EIO);

    Choose(path);
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Error);
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(path))) << boxes[0].text.toStdString();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), U("Ошибок не обнаружено")), 0);
    EXPECT_FALSE(form->P1->isVisible());
    EXPECT_TRUE(form->Btn->isEnabled());
    EXPECT_EQ(CheckTable, nullptr);
    plat::ClearFileFaults();
    EXPECT_EQ(ReadFileBytes(path), before);
}

}  // namespace
