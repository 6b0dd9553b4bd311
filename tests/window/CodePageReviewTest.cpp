// Reviews of tables in 866 and in 1251: what the window shows is each stored
// byte as the table's code page gives it, and a correction changes only the
// bytes of what the operator changed. Whole files compared.
#include <random>

#include "WindowTestSupport.h"
#include "dbf/CodePage.h"
#include "dbf/TDBF_Data.h"
#include "platform/Text1251.h"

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

// Every byte value before and after a corrected character of a C field, in
// a table of either code page: only the corrected byte changes. A 0x00 ends
// a C field's text, so it stands only after the corrected character (kept
// by the engine's store).
TEST_F(CodePageReviewTest, EveryByteValueAroundACorrectionKeepsItsByte) {
    for (std::uint8_t driver : {std::uint8_t{0}, dbf::kDriverWin1251}) {
        SCOPED_TRACE(int(driver));
        TempDir dir;
        const std::string path = dir.File("b.dbf");
        TableBuilder t;
        t.Field("TEXT", 'C', 3);
        for (int b = 0; b < 256; ++b) {
            const std::string around(1, static_cast<char>(b));
            t.Record({b == 0 ? std::string("Z\x01\0", 3) : around + "\x01" + around});
        }
        const std::string before = Declared(t.Bytes(), driver);
        testsupport::WriteFileBytes(path, before);

        Choose(path);
        Start();
        EXPECT_EQ(form->SBCodePage->text(),
                  driver ? U("кодовая страница Windows-1251") : U("кодовая страница DOS 866"));
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(Status(), Position(b + 1, 256, 1));
            CorrectOneCharacter(1, QChar('x'));
            Next();
        }
        ASSERT_EQ(Status(), U("исправление закончено"));
        std::string want = before;
        for (int b = 0; b < 256; ++b) want[t.ComputedHeaderLen() + b * t.ComputedRecLen() + 2] = 'x';
        EXPECT_EQ(ChangedBesidesDate(want, ReadFileBytes(path)), std::vector<std::size_t>{});
    }
}

// The same for memo texts in both memo layouts: every byte value but the
// terminator 0x1A before and after the corrected character stays. The
// extended layout trims bytes 0x00-0x20 off a text's ends when it reads and
// stores, so there the bytes stand between letters. The corrected texts go
// to new blocks; the old blocks keep their bytes, the records change only in
// their memo references.
TEST_F(CodePageReviewTest, EveryByteValueAroundAMemoCorrectionKeepsItsByte) {
    std::vector<int> values;
    for (int b = 0; b < 256; ++b)
        if (b != 0x1A) values.push_back(b);
    const int n = static_cast<int>(values.size());
    for (const bool extended : {false, true})
        for (std::uint8_t driver : {std::uint8_t{0}, dbf::kDriverWin1251}) {
            SCOPED_TRACE(std::string(extended ? "extended" : "standard") + " layout, driver " + std::to_string(driver));
            TempDir dir;
            const std::string path = dir.File("m.dbf"), memo = dir.File("m.dbt");
            const std::string edge = extended ? "A" : "";
            TableBuilder t;
            if (extended)
                t.Version(0xFF).Field("ID", 'C', 4, 0, 4).Field("NOTE", 'M', 10, 0, 4);
            else
                t.Field("ID", 'C', 4).Field("NOTE", 'M', 10);
            MemoBuilder m(static_cast<std::uint32_t>(n + 1));
            for (int k = 0; k < n; ++k) {
                const std::string around(1, static_cast<char>(values[k]));
                const std::string text = edge + around + "\x01" + around + edge;
                const std::uint32_t block = static_cast<std::uint32_t>(k + 1);
                if (extended) {
                    m.ExtendedBlock(block, text + "\x1A", 0);
                    const std::string ref = {static_cast<char>(block & 0xFF), static_cast<char>(block >> 8), 0, 0};
                    t.Record({"Ok  ", ref});
                } else {
                    m.Standard(block, text);
                    const std::string number = std::to_string(block);
                    t.Record({"Ok", std::string(10 - number.size(), ' ') + number});
                }
            }
            const std::string before = Declared(t.Bytes(), driver);
            testsupport::WriteFileBytes(path, before);
            m.Write(memo);
            const std::string memoBefore = ReadFileBytes(memo);

            Choose(path);
            Start();
            for (int k = 0; k < n; ++k) {
                ASSERT_EQ(Status(), Position(k + 1, n, 2)) << values[k];
                CorrectOneCharacter(static_cast<int>(edge.size()) + 1, QChar('x'));
                Next();
            }
            ASSERT_EQ(Status(), U("исправление закончено"));
            EXPECT_TRUE(boxes.empty());

            const std::string after = ReadFileBytes(path);
            const std::size_t refAt = 1 + 4, refLen = extended ? 4 : 10;
            for (std::size_t off : ChangedBesidesDate(before, after)) {
                ASSERT_GE(off, t.ComputedHeaderLen());
                const std::size_t inRecord = (off - t.ComputedHeaderLen()) % t.ComputedRecLen();
                EXPECT_TRUE(inRecord >= refAt && inRecord < refAt + refLen) << "offset " << off;
            }
            const std::string memoAfter = ReadFileBytes(memo);
            ASSERT_GT(memoAfter.size(), memoBefore.size());
            EXPECT_EQ(memoAfter.substr(4, memoBefore.size() - 4), memoBefore.substr(4)) << "the old blocks";
            dbf::TDBF_Data table(dir.File("m"), "r", dbf::kRetryOnce, true, true);
            table.AsText = true;
            int k = 0;
            for (table.First(true); !table.Eof(); table.Next(true), ++k) {
                const std::string around(1, static_cast<char>(values[k]));
                EXPECT_EQ(table.GetStoredText(1), edge + around + "x" + around + edge) << values[k];
            }
            EXPECT_EQ(k, n);
            table.Close();
        }
}

// Tables of each kind reviewed at their one faulty field: the code page the
// window names, the text it shows, and the file after a correction, compared
// whole with the table as it was but the corrected field (and the date).
TEST_F(CodePageReviewTest, EachKindOfTableIsShownAndCorrectedInItsCodePage) {
    const std::vector<std::string> win = {
        plat::Win1251("Смирнова Ольга").str(), plat::Win1251("ул. Садовая, д. 5").str(),
        plat::Win1251("ЗАО Тверьэнергосбыт").str(), plat::Win1251("Пётр Иванович").str(),
        plat::Win1251("Москва, проспект Мира").str(), plat::Win1251("Щукина Юлия").str(),
    };
    std::mt19937 random(866);
    auto body = [&](bool dos, int damage) {
        std::vector<std::string> out;
        for (int i = 0; i < 4; ++i)
            for (std::string line : win) {
                if (dos) line = dbf::WinToDos(line);
                for (int k = 0; k < damage; ++k) line[random() % line.size()] = static_cast<char>(0x80 + random() % 0x80);
                out.push_back(line);
            }
        return out;
    };
    const std::string winFault = plat::Win1251("Иванов").str() + "\x85";                // Иванов…
    const std::string dosFault = "\x84\xAE\xAC \xFC" "5 \xAA\xA2\xB0" "7";             // Дом №5 кв░7
    const std::string dosFixed = "\x84\xAE\xAC \xFC" "5 \xAA\xA2." "7";
    const std::string winUpper = plat::Win1251("ИВАНОВ ЁЖ №1").str();
    const std::string dosUpper = "\x88\x82\x80\x8D\x8E\x82 \xF0\x86 \xFC" "1";          // ИВАНОВ ЁЖ №1 in 866
    struct Case {
        const char* what;
        std::vector<std::string> others;  // records after the faulty one
        std::uint8_t driver;
        bool in1251;
        const char* typed;  // nullptr: ░ replaced by '.'
    };
    const Case cases[] = {
        {"1251 declared 1251", body(false, 0), dbf::kDriverWin1251, true, "ИВАНОВ ЁЖ №1"},
        {"1251 declared nothing", body(false, 0), 0, true, "ИВАНОВ ЁЖ №1"},
        {"866 declared 1251", body(true, 0), dbf::kDriverWin1251, false, nullptr},
        {"866 declared nothing", body(true, 0), 0, false, "ИВАНОВ ЁЖ №1"},
        {"hardly any text, declared nothing", {"ABC"}, 0, false, nullptr},
        {"hardly any text, declared 1251", {"ABC"}, dbf::kDriverWin1251, true, "ИВАНОВ ЁЖ №1"},
        {"damaged 866", body(true, 2), 0, false, nullptr},
        {"damaged 866, declared 1251", body(true, 2), dbf::kDriverWin1251, false, "ИВАНОВ ЁЖ №1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("k.dbf");
        TableBuilder t;
        t.Field("NAME", 'C', 24).Field("N", 'N', 2);
        t.Record({c.in1251 ? winFault : dosFault, " 1"});
        for (const std::string& o : c.others) t.Record({o, " 2"});
        const std::string before = Declared(t.Bytes(), c.driver);
        testsupport::WriteFileBytes(path, before);

        Choose(path);
        Start();
        ASSERT_EQ(Status(), Position(1, static_cast<int>(ErrorList.size()), 1));
        EXPECT_EQ(form->SBCodePage->text(),
                  c.in1251 ? U("кодовая страница Windows-1251") : U("кодовая страница DOS 866"));
        const QString shown = c.in1251 ? U("Иванов…") : U("Дом №5 кв░7");
        EXPECT_EQ(form->L2->text(), QLatin1Char('"') + shown + QString(24 - shown.size(), ' ') + QLatin1Char('"'));
        EXPECT_EQ(Cell(0, 1), shown + QString(24 - shown.size(), ' '));
        if (c.typed)
            Correct(U(c.typed));
        else
            CorrectOneCharacter(9, QChar('.'));
        EXPECT_TRUE(boxes.empty());
        while (form->P1->isVisible()) Next();  // past the damaged records, left as they are
        ASSERT_EQ(Status(), U("исправление закончено"));

        std::string fixed = c.typed ? (c.in1251 ? winUpper : dosUpper) : dosFixed;
        fixed.resize(24, ' ');
        std::string want = before;
        want.replace(t.ComputedHeaderLen() + 1, 24, fixed);
        const std::string after = ReadFileBytes(path);
        EXPECT_EQ(ChangedBesidesDate(want, after), std::vector<std::size_t>{});
        ExpectStampedToday(after);
    }
}
