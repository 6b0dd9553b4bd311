// Reviews of tables in 866 and in 1251: what the window shows is each stored
// byte as the table's code page gives it, and a correction changes only the
// bytes of what the operator changed. Whole files compared.
#include "WindowTestSupport.h"
#include "dbf/TDBF_Data.h"

using namespace wintest;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

class CodePageReviewTest : public WindowTest {
protected:
    static std::string Declared(std::string bytes, std::uint8_t driver) {
        bytes[dbf::kHdrLanguageDriver] = static_cast<char>(driver);
        return bytes;
    }
    // The edit's text with its character at index replaced, as the operator
    // would fix one character, and "Исправить".
    void CorrectOneCharacter(int index, QChar by) {
        QString text = form->E->text();
        ASSERT_LT(index, text.size());
        text[index] = by;
        form->E->setText(text);
        Click(form->Button2);
    }
};

}  // namespace

// 866: "Дом №5 кв░7" with ░ corrected to '.', "Смирнов ──Олег" in a memo
// corrected at its end: box drawing and "№" are shown as themselves and
// keep their bytes; L4 gives the stored byte.
TEST_F(CodePageReviewTest, Dos866TableShowsBoxDrawingAndSignsAndKeepsTheirBytes) {
    TempDir dir;
    const std::string path = dir.File("d.dbf"), memo = dir.File("d.dbt");
    TableBuilder t;
    t.Field("NAME", 'C', 12).Field("NOTE", 'M', 10);
    t.Record({"\x84\xAE\xAC \xFC" "5 \xAA\xA2\xB0" "7", "         1"});
    t.Write(path);
    const std::string note = "\x91\xAC\xA8\xE0\xAD\xAE\xA2 \xC4\xC4\x8E\xAB\xA5\xA3\x01";  // Смирнов ──Олег, 0x01
    MemoBuilder(1).Standard(1, note).Write(memo);
    const std::string dbfBefore = ReadFileBytes(path), dbtBefore = ReadFileBytes(memo);

    Choose(path);
    Start();
    ASSERT_EQ(Status(), Position(1, 1, 1));
    EXPECT_EQ(form->SBCodePage->text(), U("кодовая страница DOS 866"));
    EXPECT_EQ(form->L2->text(), U("\"Дом №5 кв░7 \""));
    EXPECT_EQ(form->L4->text(), U("10 \"░\" код:176"));
    EXPECT_EQ(form->E->text(), U("Дом №5 кв░7 "));
    EXPECT_EQ(Cell(0, 1), U("Дом №5 кв░7 "));
    EXPECT_EQ(Cell(1, 1), U("Смирнов ──Олег\u2401"));
    Correct(U("Дом №5 кв.7"));
    EXPECT_EQ(Cell(0, 1), U("Дом №5 кв.7"));
    Next();
    ASSERT_EQ(Status(), Position(1, 1, 2));
    EXPECT_EQ(form->L2->text(), U("\"Смирнов ──Олег\u2401\""));
    EXPECT_EQ(form->L4->text(), U("15 \"\u2401\" код:1"));
    CorrectOneCharacter(14, QChar('!'));
    Next();
    ASSERT_EQ(Status(), U("исправление закончено"));
    EXPECT_TRUE(boxes.empty());

    const std::string dbfAfter = ReadFileBytes(path);
    const std::size_t name = t.ComputedHeaderLen() + 1, noteRef = name + 12;
    std::vector<std::size_t> expected = {name + 9};
    for (std::size_t k = 0; k < 10; ++k)
        if (dbfAfter[noteRef + k] != dbfBefore[noteRef + k]) expected.push_back(noteRef + k);
    EXPECT_EQ(ChangedBesidesDate(dbfBefore, dbfAfter), expected) << "only ░ and the memo's reference";
    EXPECT_EQ(dbfAfter[name + 9], '.');
    ExpectStampedToday(dbfAfter);
    // The memo's new text: every byte as stored but the corrected one; the
    // old text stays where it was.
    dbf::TDBF_Data table(dir.File("d"), "r", dbf::kRetryOnce, true, true);
    table.AsText = true;
    table.First(true);
    std::string fixedNote = note;
    fixedNote.back() = '!';
    EXPECT_EQ(table.GetStoredText(1), fixedNote);
    table.Close();
    const std::string dbtAfter = ReadFileBytes(memo);
    EXPECT_EQ(dbtAfter.substr(dbf::kMemoBlockSize, dbtBefore.size() - dbf::kMemoBlockSize),
              dbtBefore.substr(dbf::kMemoBlockSize));
}

// 1251, declared: the text is shown as 1251 ("…", which 866 reads as a
// letter, fails), and a correction in upper-case letters is stored as the
// 1251 bytes of those letters.
TEST_F(CodePageReviewTest, Win1251TableIsShownAndCorrectedIn1251) {
    TempDir dir;
    const std::string path = dir.File("w.dbf");
    TableBuilder t;
    t.Field("NAME", 'C', 24).Field("CITY", 'C', 10);
    t.Record({"\xD1\xEC\xE8\xF0\xED\xEE\xE2\xE0 \xCE\xEB\xFC\xE3\xE0", "\xCC\xEE\xF1\xEA\xE2\xE0"});  // Смирнова Ольга, Москва
    t.Record({"\xC8\xE2\xE0\xED\xEE\xE2\x85", "\xD2\xE2\xE5\xF0\xFC"});                               // Иванов…, Тверь
    const std::string before = Declared(t.Bytes(), dbf::kDriverWin1251);
    testsupport::WriteFileBytes(path, before);

    Choose(path);
    Start();
    ASSERT_EQ(Status(), Position(1, 1, 1));
    EXPECT_EQ(form->SBCodePage->text(), U("кодовая страница Windows-1251"));
    EXPECT_EQ(form->L2->text(), U("\"Иванов…                 \""));
    EXPECT_EQ(form->L4->text(), U("7 \"…\" код:133"));
    EXPECT_EQ(Cell(1, 1), U("Тверь     "));
    Correct(U("ИВАНОВ"));
    Next();
    ASSERT_EQ(Status(), U("исправление закончено"));
    EXPECT_TRUE(boxes.empty());

    const std::string after = ReadFileBytes(path);
    std::string want = before;
    const std::size_t name = t.ComputedHeaderLen() + 1 + t.ComputedRecLen();  // record 2's NAME
    want.replace(name, 24, "\xC8\xC2\xC0\xCD\xCE\xC2" + std::string(18, ' '));
    EXPECT_EQ(ChangedBesidesDate(want, after), std::vector<std::size_t>{});
    ExpectStampedToday(after);
}

// Every byte value 01-FF before and after a corrected character, in a table
// of either code page: only the corrected byte changes (a 0x00 ends the
// text and is kept by the engine's store).
TEST_F(CodePageReviewTest, EveryByteValueAroundACorrectionKeepsItsByte) {
    for (std::uint8_t driver : {std::uint8_t{0}, dbf::kDriverWin1251}) {
        SCOPED_TRACE(int(driver));
        TempDir dir;
        const std::string path = dir.File("b.dbf");
        TableBuilder t;
        t.Field("TEXT", 'C', 3);
        for (int b = 1; b < 256; ++b) {
            const std::string around(1, static_cast<char>(b));
            t.Record({around + "\x01" + around});
        }
        const std::string before = Declared(t.Bytes(), driver);
        testsupport::WriteFileBytes(path, before);

        Choose(path);
        Start();
        for (int b = 1; b < 256; ++b) {
            ASSERT_EQ(Status(), Position(b, 255, 1));
            CorrectOneCharacter(1, QChar('x'));
            Next();
        }
        ASSERT_EQ(Status(), U("исправление закончено"));
        std::string want = before;
        for (int b = 1; b < 256; ++b) want[t.ComputedHeaderLen() + (b - 1) * t.ComputedRecLen() + 2] = 'x';
        EXPECT_EQ(ChangedBesidesDate(want, ReadFileBytes(path)), std::vector<std::size_t>{});
    }
}
