// Errors and interruptions during a test or a review: the window goes on
// running, shows what happened, and the table keeps every byte it should.
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

#include <QTimer>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "WindowTestSupport.h"
#include "support/LockHolder.h"
#include "dbf/TDBF_Data.h"
#include "platform/File.h"

using namespace wintest;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// Holds a file exclusively, as another program would; on POSIX systems
// also as a second process with a POSIX record lock (lockf) over it.
class Holder {
public:
    void Take(const std::string& path, bool byLockf = false) {
#ifndef _WIN32
        if (byLockf) {
            lockf_ = std::make_unique<testsupport::LockHolder>(path, testsupport::LockHolder::Kind::Lockf);
            ASSERT_TRUE(lockf_->Holds()) << path;
            return;
        }
#endif
        (void)byLockf;
        handle_ = plat::FileOpenExclusive(path, plat::FileAccess::ReadWrite);
        ASSERT_GT(handle_, 0) << path;
    }
    void Release() {
        plat::FileClose(handle_);
        handle_ = 0;
#ifndef _WIN32
        lockf_.reset();
#endif
    }
    ~Holder() { Release(); }

private:
    plat::FileHandle handle_ = 0;
#ifndef _WIN32
    std::unique_ptr<testsupport::LockHolder> lockf_;
#endif
};

#ifndef _WIN32
// This process without write access to files for as long as it lives: mode
// 0444, and the user nobody as the effective user when it runs as root.
class WithoutWriteAccess {
public:
    WithoutWriteAccess(const std::string& dir, const std::vector<std::string>& files) {
        chmod(dir.c_str(), 0755);
        for (const std::string& f : files) chmod(f.c_str(), 0444);
        if (geteuid() != 0) return;
        switched_ = setegid(65534) == 0 && seteuid(65534) == 0;
        ok_ = switched_;
    }
    ~WithoutWriteAccess() {
        if (!switched_) return;
        if (seteuid(0) != 0 || setegid(0) != 0) ADD_FAILURE() << "cannot become root again";
    }
    bool Ok() const { return ok_; }

private:
    bool switched_ = false, ok_ = true;
};
#endif

class FailureTest : public WindowTest {
protected:
    void ExpectIdle() {
        EXPECT_TRUE(form->Btn->isEnabled());
        EXPECT_FALSE(form->P1->isVisible());
        EXPECT_EQ(CheckTable, nullptr);
        EXPECT_TRUE(ErrorList.empty());
    }
};

// A date corrected to an impossible text: SetValue rejects it while the
// record is written back. The error box shows the message; the review stays
// on the record with the rejected field shown and editable, and nothing
// reaches the files. A new correction replaces the rejected one and the
// record is then written.
TEST_F(FailureTest, RefusedWriteBackCanBeCorrectedAgain) {
    TempDir dir;
    const std::string base = dir.File("d");
    TableBuilder t;
    t.Version(0x83).Field("BORN", 'D', 8).Field("NOTE", 'M', 10);
    t.Record({std::string("2020\0\0\0\0", 8), "         1"});
    t.Write(base + ".dbf");
    MemoBuilder(1).Standard(1, "x\x01").Write(base + ".dbt");
    const std::string dbfBefore = ReadFileBytes(base + ".dbf");
    const std::string dbtBefore = ReadFileBytes(base + ".dbt");

    Choose(base + ".dbf");
    Start();
    Correct(U("abcdefgh"));
    Next();
    ASSERT_EQ(Status(), Position(1, 1, 2));
    Correct(U("xy"));  // the memo too, so that a store order that wrote it first would show
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt == 2) Next();  // from BORN past NOTE
        Next();                    // the write-back
        ASSERT_EQ(boxes.size(), static_cast<std::size_t>(attempt));
        EXPECT_EQ(boxes.back().kind, win::BoxKind::Error);
        EXPECT_TRUE(boxes.back().text.contains(U("abcdefgh"))) << boxes.back().text.toStdString();
        EXPECT_TRUE(form->P1->isVisible());
        EXPECT_EQ(Status(), Position(1, 1, 1)) << "the rejected field is shown again";
        EXPECT_EQ(form->E->text(), U("abcdefgh"));
        EXPECT_EQ(form->L2->text(), U("\"2020\"")) << "L2 keeps what the test found";
        EXPECT_EQ(form->focusWidget(), form->E);
        EXPECT_FALSE(form->Button2->isEnabled());
        EXPECT_FALSE(form->Btn->isEnabled());
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), U("исправление закончено")), 0);
        EXPECT_EQ(HeldTableBytes(), dbfBefore);
        EXPECT_EQ(HeldMemoBytes(), dbtBefore);
    }
    // The new text replaces the rejected one (Enter applies it).
    Type(U("20200228"));
    EXPECT_TRUE(form->Button2->isEnabled());
    QTest::keyClick(form->E, Qt::Key_Return);
    EXPECT_EQ(Cell(0, 1), U("20200228"));
    Next();
    EXPECT_EQ(form->E->text(), U("xy")) << "NOTE shows its correction";
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_EQ(boxes.size(), 2u);

    const std::string dbfAfter = ReadFileBytes(base + ".dbf");
    const std::size_t born = t.ComputedHeaderLen() + 1, note = born + 8;
    EXPECT_EQ(dbfAfter.substr(born, 8), "20200228");
    for (std::size_t off : ChangedBesidesDate(dbfBefore, dbfAfter))
        EXPECT_TRUE((off >= born + 4 && off < born + 8) || (off >= note && off < note + 10)) << off;
    EXPECT_EQ(FirstRecordText(base, 1), "xy");
    // The counter names the highest block in use (1): the new text goes
    // after it and after the file's end, in block 2; the old blocks stay.
    std::string dbtExpected = testsupport::Le32(3) + dbtBefore.substr(4);
    dbtExpected.resize(2 * 512, '\0');
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtExpected + "xy\x1A\x1A");
}

// A table another program holds at the count check is waited for: the
// status says so and the cancel button is shown; a click elsewhere meanwhile
// is dropped (it does not open the file dialog later). The cancel button,
// Esc and closing the window each give the wait up: the window is idle (or
// closes), no box, nothing written, and once the holder lets go the table is
// tested.
TEST_F(FailureTest, WaitForAHeldTableCanBeGivenUp) {
    enum class How { Button, Escape, Close };
    for (How how : {How::Button, How::Escape, How::Close}) {
        SCOPED_TRACE(static_cast<int>(how));
        TempDir dir;
        const std::string path = dir.File("h.dbf");
        TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Write(path);
        const std::string before = ReadFileBytes(path);
        Holder other;
        other.Take(path);
        Choose(path);
        int dialogs = 0;
        form->ChooseFile = [&] {
            ++dialogs;
            return std::optional<QString>();
        };
        bool scheduled = false, cancelShown = false;
        boxes.clear();
        form->StatusObserver = [&](const QString& s) {
            statuses.push_back(s);
            if (s != U("Ожидание подключения к БД") || scheduled) return;
            scheduled = true;
            QTimer::singleShot(100, form.get(), [&] {
                cancelShown = form->WaitCancel->isVisible();
                QTest::mouseClick(form->Button1, Qt::LeftButton);
                switch (how) {
                    case How::Button: QTest::mouseClick(form->WaitCancel, Qt::LeftButton); break;
                    case How::Escape: QTest::keyClick(form.get(), Qt::Key_Escape); break;
                    case How::Close: form->close(); break;
                }
            });
        };
        Start();
        form->StatusObserver = nullptr;
        EXPECT_TRUE(cancelShown);
        EXPECT_FALSE(form->WaitCancel->isVisible());
        EXPECT_EQ(Status(), U("Ожидание подключения к БД прервано"));
        EXPECT_TRUE(boxes.empty());
        ExpectIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs, 0) << "the click made during the wait was dropped";
        EXPECT_EQ(form->isVisible(), how != How::Close);
        form->show();

        other.Release();
        Choose(path);
        Start();
        EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

// Another program takes the .dbf or the .dbt between the test and the
// review. The window waits a bounded time, says so in the status bar, then
// says in a box that the table cannot be opened for correction and returns
// to idle without having written anything.
TEST_F(FailureTest, TableHeldAtReviewStartIsWaitedForThenGivenUp) {
    std::vector<std::pair<const char*, bool>> cases = {{".dbf", false}, {".dbt", false}};
#ifndef _WIN32
    cases.push_back({".dbf", true});  // a POSIX record lock: no correction is written under it
    cases.push_back({".dbt", true});
#endif
    for (const auto& c : cases) {
        const char* const held = c.first;
        const bool byLockf = c.second;
        SCOPED_TRACE(std::string(held) + (byLockf ? " lockf" : ""));
        TempDir dir;
        const std::string base = dir.File("w");
        TableBuilder().Version(0x83).Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
            .Record({"A\x01", "         1"}).Write(base + ".dbf");
        MemoBuilder(1).Standard(1, "memo").Write(base + ".dbt");
        const std::string dbfBefore = ReadFileBytes(base + ".dbf");
        const std::string dbtBefore = ReadFileBytes(base + ".dbt");
        Holder other;
        form->ReopenWaitMs = 300;
        form->ReopenPauseMs = 20;
        form->StatusObserver = [&](const QString& s) {
            statuses.push_back(s);
            if (s == U("Проверка закончена")) other.Take(base + held, byLockf);
        };
        boxes.clear();
        statuses.clear();

        Choose(base + ".dbf");
        Start();
        EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                            U("Ожидание подключения к БД для исправления, осталось секунд: 1")),
                  statuses.end());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, win::BoxKind::Warning);
        EXPECT_TRUE(boxes[0].text.startsWith(U("БД не может быть открыта для исправления")));
        EXPECT_EQ(Status(), U("Исправление невозможно: БД недоступна для записи"));
        ExpectIdle();
        other.Release();
        form->StatusObserver = nullptr;
        EXPECT_EQ(ReadFileBytes(base + ".dbf"), dbfBefore);
        EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtBefore);
    }
}

TEST_F(FailureTest, TableReleasedDuringTheWaitIsReviewed) {
    TempDir dir;
    const std::string path = dir.File("r.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"A\x01"}).Write(path);
    Holder other;
    form->ReopenPauseMs = 20;
    form->StatusObserver = [&](const QString& s) {
        statuses.push_back(s);
        if (s == U("Проверка закончена")) other.Take(path);
        if (s.startsWith(U("Ожидание подключения к БД для исправления"))) other.Release();
    };

    Choose(path);
    Start();
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(form->P1->isVisible());
    EXPECT_EQ(Status(), Position(1, 1, 1));
    Correct(U("Ann"));
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_EQ(ReadFileBytes(path).substr(TableBuilder().Field("NAME", 'C', 4).ComputedHeaderLen() + 1, 4),
              "Ann ");
}

#ifndef _WIN32
// A table the user may only read: a record count out of step cannot be
// repaired, and the operator is told so before the test goes on; the test's
// findings are shown with a box that says nothing can be written; the edit
// takes no text and "Исправить" stays off; the walk through the findings
// ends without writing a byte.
TEST_F(FailureTest, ReadOnlyTableIsTestedAndItsFindingsShownWithoutCorrections) {
    TempDir dir;
    const std::string base = dir.File("ro");
    TableBuilder t;
    t.Field("NAME", 'C', 4).Record({"A\x01"}).Record({"B\x02"}).RecCount(1);
    t.Write(base + ".dbf");
    const std::string before = ReadFileBytes(base + ".dbf");
    WithoutWriteAccess readOnly(dir.Path(), {base + ".dbf"});
    ASSERT_TRUE(readOnly.Ok()) << "cannot become nobody";

    Choose(base + ".dbf");
    Start();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Question);
    EXPECT_EQ(boxes[1].kind, win::BoxKind::Warning);
    EXPECT_EQ(boxes[1].text, U("Таблица доступна только для чтения: количество записей в заголовке не исправлено. "
                               "Проверка продолжается."));
    EXPECT_EQ(boxes[2].kind, win::BoxKind::Warning);
    EXPECT_EQ(boxes[2].text,
              U("Таблица доступна только для чтения: найденные ошибки показаны, исправления не могут быть записаны."));
    ASSERT_TRUE(form->P1->isVisible());
    EXPECT_EQ(Status(), Position(1, 1, 1)) << "the header's one record was tested";
    EXPECT_EQ(form->E->text(), U("A\u0001  "));
    EXPECT_TRUE(form->E->isReadOnly());
    Type(U("Ann"));
    EXPECT_EQ(form->E->text(), U("A\u0001  ")) << "the edit takes no text";
    EXPECT_EQ(Status(), U("Таблица только для чтения: исправление не может быть записано"));
    EXPECT_FALSE(form->Button2->isEnabled());
    Next();
    EXPECT_EQ(Status(), U("просмотр ошибок закончен (таблица только для чтения)"));
    EXPECT_TRUE(form->Btn->isEnabled());
    EXPECT_FALSE(form->P1->isVisible());
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), before);
}
#endif

#ifndef _WIN32
// A fifo named as the memo file or as the table: nothing waits for a peer.
// The memo table is tested (the fifo is no memo file); the fifo table is a
// table that is not there; the window goes back to idle and no file changed.
TEST_F(FailureTest, FifosAsTableOrMemoFileDoNotHoldTheWindow) {
    TempDir dir;
    TableBuilder().Version(0x83).Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
        .Record({"A\x01", "         1"}).Write(dir.File("m.dbf"));
    ASSERT_EQ(mkfifo(dir.File("m.dbt").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(dir.File("f.dbf").c_str(), 0644), 0);
    const std::string before = ReadFileBytes(dir.File("m.dbf"));

    Choose(dir.File("m.dbf"));
    Start();
    EXPECT_NE(Status(), U("Ожидание подключения к БД"));
    EXPECT_TRUE(form->P1->isVisible() || form->Btn->isEnabled()) << "the test came to an end";
    if (form->P1->isVisible()) Next();

    // The fifo table: what a missing table gives.
    const std::size_t seen = boxes.size();
    Choose(dir.File("none.dbf"));
    Start();
    const QString missing = Status();
    Choose(dir.File("f.dbf"));
    Start();
    EXPECT_EQ(Status(), missing);
    EXPECT_EQ(boxes.size(), seen);
    ExpectIdle();

    // The review's end stamps the date, and nothing else.
    EXPECT_TRUE(ChangedBesidesDate(before, ReadFileBytes(dir.File("m.dbf"))).empty());
    struct stat st {};
    ASSERT_EQ(stat(dir.File("m.dbt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
#endif

// A memo text far longer than the window keeps (1 MiB): its first MiB is
// shown with a box that says so, and it cannot be corrected there, since
// storing the part would cut the memo; the review goes on past it.
TEST_F(FailureTest, AHugeMemoIsShownInPartAndNotCorrected) {
    TempDir dir;
    const std::string base = dir.File("m");
    TableBuilder().Version(0x83).Field("NOTE", 'M', 10).Record({"         1"}).Write(base + ".dbf");
    {
        std::string dbt = MemoBuilder(1).Bytes();
        dbt.resize(512, '\0');
        dbt += "ab\x01" + std::string(3u << 20, 'x');  // no terminator
        testsupport::WriteFileBytes(base + ".dbt", dbt);
    }
    const std::string dbfBefore = ReadFileBytes(base + ".dbf"), dbtBefore = ReadFileBytes(base + ".dbt");
    Choose(base + ".dbf");
    Start();
    ASSERT_TRUE(form->P1->isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, U("Текст примечания длиннее 1 МБ: показано его начало; это поле здесь не исправить."));
    EXPECT_EQ(form->E->text().size(), 1 << 20);
    EXPECT_TRUE(form->E->text().startsWith(U("ab\u0001xxx")));
    EXPECT_TRUE(form->E->isReadOnly());
    Type(U("z"));
    EXPECT_EQ(Status(), U("Примечание показано не полностью: это поле здесь не исправить"));
    EXPECT_FALSE(form->Button2->isEnabled());
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_TRUE(ChangedBesidesDate(dbfBefore, ReadFileBytes(base + ".dbf")).empty());
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtBefore);
}

// An error that reaches the event loop is shown in a box; the standard
// library's own errors, which name themselves in English, never bare.
TEST_F(FailureTest, ErrorsReachingTheEventLoopAreShownInRussian) {
    class Thrower : public QObject {
    public:
        std::function<void()> raise;
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User) raise();
            return QObject::event(e);
        }
    };
    struct Case {
        std::function<void()> raise;
        const char* box;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "Недостаточно памяти для этой операции"},
        {[] { throw std::length_error("basic_string::_M_create"); }, "Недостаточно памяти для этой операции"},
        {[] { throw std::out_of_range("CellList::at"); }, "Неизвестная ошибка (CellList::at)"},
        {[] { throw std::bad_cast(); }, "Неизвестная ошибка (std::bad_cast)"},
        {[] { throw std::runtime_error("\xCE\xF8\xE8\xE1\xEA\xE0"); }, "Ошибка"},  // a message of the program, 1251
        {[] { throw 42; }, "Неизвестная ошибка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        boxes.clear();
        Thrower t;
        t.raise = c.raise;
        QEvent e(QEvent::User);
        QCoreApplication::sendEvent(&t, &e);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, win::BoxKind::Error);
        EXPECT_EQ(boxes[0].text, U(c.box));
    }
}

// A typed character is stored as itself in the table's code page or refused
// with a box that names it whole (a status text could cut it off); the cell
// and the table keep their texts. An 866 table has "№" (0xFC) but neither
// "«" nor "€"; a 1251 table has "€" (0x88) and "«" (0xAB).
TEST_F(FailureTest, TypedCharacterIsStoredInTheTablesCodePageOrRefused) {
    struct Case {
        const char* typed;
        const char* named;  // nullptr: stored
    };
    struct Table {
        std::uint8_t driver;  // header byte 29
        const char* refusal;
        std::vector<Case> cases;
        std::string stored;   // the bytes of the last case stored
    };
    const Table tables[] = {
        {0x00, "Исправление не принято: символ не входит в кодовую страницу DOS 866: ",
         {{"日", "«日» (U+65E5)"}, {"a😀", "«😀» (U+1F600)"}, {"«", "««» (U+00AB)"}, {"€", "«€» (U+20AC)"},
          {"№", nullptr}},
         "\xFC   "},
        {0xC9, "Исправление не принято: символ не входит в кодовую страницу Windows-1251: ",
         {{"日", "«日» (U+65E5)"}, {"╣", "«╣» (U+2563)"}, {"«€", nullptr}},
         "\xAB\x88  "},
    };
    for (const Table& table : tables) {
        SCOPED_TRACE(table.driver);
        TempDir dir;
        const std::string path = dir.File("u.dbf");
        std::string bytes = TableBuilder().Field("NAME", 'C', 4).Record({"A\x01"}).Bytes();
        bytes[dbf::kHdrLanguageDriver] = static_cast<char>(table.driver);
        testsupport::WriteFileBytes(path, bytes);

        Choose(path);
        Start();
        for (const Case& c : table.cases) {
            boxes.clear();
            Correct(U(c.typed));
            if (c.named) {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].kind, win::BoxKind::Warning);
                EXPECT_EQ(boxes[0].text, U(table.refusal) + U(c.named));
                EXPECT_EQ(Cell(0, 1), U("A\u2401  ")) << "the cell keeps its text";
                EXPECT_EQ(Status(), Position(1, 1, 1));
            } else {
                EXPECT_TRUE(boxes.empty());
                EXPECT_EQ(Cell(0, 1), U(c.typed));
            }
        }
        Next();
        EXPECT_EQ(Status(), U("исправление закончено"));
        const std::string after = ReadFileBytes(path);
        const std::size_t name = TableBuilder().Field("NAME", 'C', 4).ComputedHeaderLen() + 1;
        EXPECT_EQ(after.substr(name, 4), table.stored);
        std::vector<std::size_t> changed;
        for (std::size_t k = 0; k < 4; ++k)
            if (bytes[name + k] != after[name + k]) changed.push_back(name + k);
        EXPECT_EQ(ChangedBesidesDate(bytes, after), changed);
    }
}

// Two faulty records: the first corrected and left (written), the second
// corrected and the window object destroyed on it without a close (not
// written, header not stamped).
TEST_F(FailureTest, ClosingTheWindowDuringAReviewKeepsOnlyWrittenRecords) {
    TempDir dir;
    const std::string path = dir.File("q.dbf");
    TableBuilder t;
    t.Field("NAME", 'C', 4).Record({"A\x01"}).Record({"B\x01"});
    t.Write(path);
    const std::string before = ReadFileBytes(path);

    Choose(path);
    Start();
    Correct(U("Ann"));
    Next();
    ASSERT_EQ(Status(), Position(2, 2, 1));
    Correct(U("Bob"));
    form.reset();

    const std::string after = ReadFileBytes(path);
    const std::size_t rec1 = t.ComputedHeaderLen() + 1;
    EXPECT_EQ(after.substr(rec1, 4), "Ann ");
    EXPECT_EQ(testsupport::DiffOffsets(before, after), (std::vector<std::size_t>{rec1 + 1, rec1 + 2}));
}

// The table's structure changed between the test and the review (another
// program rewrote it): the review does not start and nothing is written.
TEST_F(FailureTest, TableChangedAfterTheTestIsNotCorrected) {
    TempDir dir;
    const std::string path = dir.File("s.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"A\x01"}).Write(path);
    TableBuilder other;
    other.Field("NAME", 'C', 4).Field("MORE", 'C', 2).Record({"A\x01", "x"});
    form->StatusObserver = [&](const QString& s) {
        if (s == U("Проверка закончена")) other.Write(path);
    };

    Choose(path);
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Warning);
    EXPECT_EQ(Status(), U("Исправление не начато: БД изменилась"));
    ExpectIdle();
    EXPECT_EQ(ReadFileBytes(path), other.Bytes());
}

// A second test starts from an empty error list and table object, after a
// review as after a test without findings.
TEST_F(FailureTest, EachTestStartsAfresh) {
    TempDir dir;
    const std::string a = dir.File("a.dbf"), b = dir.File("b.dbf"), c = dir.File("c.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"A\x01"}).Record({"B\x01"}).Write(a);
    TableBuilder().Field("NAME", 'C', 4).Record({"ok"}).Write(b);
    TableBuilder().Field("X", 'C', 2).Field("Y", 'L', 1).Record({"ok", "T"}).Record({"ok", "?"}).Write(c);

    Choose(a);
    Start();
    EXPECT_EQ(Status(), Position(1, 2, 1));
    Next();
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    Choose(b);
    Start();
    EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
    Choose(c);
    Start();
    EXPECT_EQ(Status(), Position(1, 1, 2));
    ASSERT_EQ(ErrorList.size(), 1u);
    EXPECT_EQ(form->L5->text(), U("2"));
    EXPECT_EQ(form->SG->rowCount(), 2);
    EXPECT_EQ(Cell(0, 0), U("X"));
    Next();
}

}  // namespace
