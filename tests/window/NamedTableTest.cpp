// A table named on the command line: chosen as the file dialog chooses it,
// tested by the start button like any chosen table.
#include <filesystem>
#include <string>

#include <QDir>

#include "app/window/NamedTable.h"
#include "window/WindowTestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;
using wintest::U;

class NamedTableTest : public wintest::WindowTest {
protected:
    // Names the table from inside folder, as a relative path.
    void NameFrom(const std::string& folder, const std::string& table) {
        const std::filesystem::path was = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        ChooseNamedTable(*form, table);
        std::filesystem::current_path(was);
    }
    // The review of a table whose second record is faulty; nothing but the
    // header's date changes when the window lets the table go.
    void ExpectReviewOfSecondRecord(const std::string& path) {
        const std::string before = ReadFileBytes(path);
        Start();
        ASSERT_TRUE(form->P1->isVisible()) << Status().toStdString();
        EXPECT_EQ(form->L5->text(), U("2"));
        form.reset();
        EXPECT_TRUE(ChangedBesidesDate(before, ReadFileBytes(path)).empty());
    }
};

TEST_F(NamedTableTest, ARelativeNameIsChosenAsItsAbsolutePathAndTested) {
    TempDir dir;
    const std::string path = dir.File("bad.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Record({"B\x7F"}).Write(path);
    NameFrom(dir.Path(), "bad.dbf");
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(
        QString::fromStdString(std::filesystem::canonical(dir.Path()).string())));
    EXPECT_EQ(form->L1->text(), QDir::toNativeSeparators(folder + U("/bad")));
    // The same caption as the dialog's choice of that file.
    const QString named = form->L1->text();
    Choose((folder + U("/bad.dbf")).toStdString());
    EXPECT_EQ(form->L1->text(), named);
    ExpectReviewOfSecondRecord(path);
}

#ifndef _WIN32
// A name written in Windows 1251 on a file system whose names are bytes: the
// toolkit's reading of it is not the same bytes, so the bytes are tested.
TEST_F(NamedTableTest, ANameIn1251BytesIsShownReadableAndTestedByItsBytes) {
    TempDir dir;
    const std::string name = "\xCA\xCB\xC8\xC5\xCD\xD2\xDB.dbf";  // КЛИЕНТЫ in 1251
    const std::string path = dir.File(name);
    TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Record({"B\x7F"}).Write(path);
    NameFrom(dir.Path(), name);
    EXPECT_TRUE(form->L1->text().endsWith(U("/КЛИЕНТЫ"))) << form->L1->text().toStdString();
    ExpectReviewOfSecondRecord(path);
}
#endif

}  // namespace
