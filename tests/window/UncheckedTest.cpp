// Tables the test could not read in full, in the window: a file that is no
// table, memo references without a readable memo file, a table cut short
// while it is read. The status bar and the boxes say so, no record-count
// question comes up, nothing is called sound and nothing is written.
#include <filesystem>
#include <random>

#include "WindowTestSupport.h"

using namespace wintest;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

class UncheckedTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Whether the review was showing when each box came up.
        win::BoxHook = [this](win::BoxKind kind, const QString& text) {
            boxes.push_back({kind, text});
            reviewAtBox.push_back(form->P1->isVisible());
            return answerYes;
        };
    }
    void ExpectIdle() {
        EXPECT_TRUE(form->Btn->isEnabled());
        EXPECT_FALSE(form->P1->isVisible());
        EXPECT_EQ(CheckTable, nullptr);
        EXPECT_TRUE(ErrorList.empty());
    }
    std::vector<bool> reviewAtBox;
};

TableBuilder People() {
    TableBuilder t;
    t.Version(0x83).Field("NAME", 'C', 20).Field("AGE", 'N', 3).Field("NOTE", 'M', 10);
    t.Record({"Anna", " 31", "         1"}).Record({"Bob", " 40", "         2"});
    return t;
}

// Operator's Yes stands ready for every question: a count repair offered
// would be written.
TEST_F(UncheckedTest, AFileThatIsNoTableIsSaidToBeNoneAndNeverWritten) {
    std::mt19937 random(23);
    std::string noise(5000, '\0');
    for (char& b : noise) b = static_cast<char>(random() & 0xFF);
    const struct {
        const char* what;
        std::string bytes;
        QString why;
    } cases[] = {
        {"an empty file", "", U("Длина файла меньше 32 байт заголовка: 0 байт.")},
        {"5,000 random bytes", noise, U("Длина заголовка больше длины файла: 23500 > 5000 байт.")},
        {"20,000 zero bytes", std::string(20000, '\0'), U("Длина заголовка меньше 33 байт: 0 байт.")},
        {"a header cut at 100 bytes, its count out of step", People().RecCount(7).Bytes().substr(0, 100),
         U("Длина заголовка больше длины файла: 129 > 100 байт.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("x.dbf");
        WriteFileBytes(path, c.bytes);
        boxes.clear();
        statuses.clear();
        Choose(path);
        Start();
        const QString text = U("Файл не является таблицей dBase. ") + c.why;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, win::BoxKind::Error);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(Status(), text);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), U("Ошибок не обнаружено")), 0);
        ExpectIdle();
        EXPECT_EQ(ReadFileBytes(path), c.bytes);
    }
}

TEST_F(UncheckedTest, MemoTextsThatCannotBeReadAreSaidBeforeTheReview) {
    const QString memo = U("Файл примечаний (.dbt) не найден или не читается.");
    {
        SCOPED_TRACE("a faulty record: the review follows the box");
        TempDir dir;
        const std::string base = dir.File("m");
        People().Record({"B\x01", " 50", "         3"}).Write(base + ".dbf");
        const std::string before = ReadFileBytes(base + ".dbf");
        Choose(base + ".dbf");
        Start();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, win::BoxKind::Warning);
        EXPECT_EQ(boxes[0].text, memo);
        EXPECT_FALSE(reviewAtBox[0]);
        EXPECT_TRUE(form->P1->isVisible());
        EXPECT_EQ(Status(), Position(1, 1, 1));
        EXPECT_EQ(HeldTableBytes(), before);
        form.reset();  // closing the window during the review writes nothing
        EXPECT_EQ(ReadFileBytes(base + ".dbf"), before);
        form = std::make_unique<TForm1>();
        form->show();
    }
    {
        SCOPED_TRACE("no faulty record: not called sound");
        boxes.clear();
        reviewAtBox.clear();
        TempDir dir;
        const std::string base = dir.File("m");
        People().Write(base + ".dbf");
        const std::string before = ReadFileBytes(base + ".dbf");
        Choose(base + ".dbf");
        Start();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, win::BoxKind::Warning);
        EXPECT_EQ(boxes[0].text, memo);
        EXPECT_EQ(Status(), memo);
        ExpectIdle();
        EXPECT_EQ(ReadFileBytes(base + ".dbf"), before);
    }
}

// Records of 100 bytes, the fault in record 2501: the table is longer than
// the runs the scan reads at a time, so the half after the cut is read after
// it.
TEST_F(UncheckedTest, ATableCutWhileItIsReadIsNeitherSoundNorReviewed) {
#ifdef _WIN32
    GTEST_SKIP() << "the table's exclusive hold keeps every other writer out";
#endif
    TempDir dir;
    const std::string path = dir.File("c.dbf");
    TableBuilder t;
    t.Field("NAME", 'C', 99);
    for (int i = 0; i < 3000; ++i) t.Record({i == 2500 ? "B\x01" : "Anna"});
    t.Write(path);
    const std::string bytes = ReadFileBytes(path);
    const std::uint64_t half = 65 + 1500 * 100;
    form->StatusObserver = [&](const QString& s) {
        statuses.push_back(s);
        if (s == U("Прочитанно строк1000")) std::filesystem::resize_file(path, half);
    };
    Choose(path);
    Start();
    const QString text = U("Файл таблицы стал короче во время проверки, не прочитаны записи начиная с №1501.");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Error);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(Status(), text);
    ExpectIdle();
    EXPECT_EQ(ReadFileBytes(path), bytes.substr(0, half));
}

}  // namespace
