#include "app/CommandLine.h"

#include "dbf/DbfFormat.h"
#include "platform/File.h"
#include "platform/Text1251.h"

#ifndef DBFCHECK_VERSION
#define DBFCHECK_VERSION "0.0.0"
#endif

namespace {

constexpr char kBatchSwitch[] = "-t";
constexpr char kHelpSwitch[] = "--help";
constexpr char kVersionSwitch[] = "--version";

constexpr auto kUsage = plat::Win1251(
    "Использование:\n"
    "  dbfcheck                 окно «Тестирование и исправление БД»\n"
    "  dbfcheck ТАБЛИЦА.dbf     окно, в котором уже выбрана эта таблица\n"
    "  dbfcheck -t СПИСОК       проверка таблиц из файла СПИСОК без окна\n"
    "  dbfcheck --help          эта справка\n"
    "  dbfcheck --version       версия программы\n"
    "\n"
    "Файл СПИСОК: одна таблица на строке — путь к файлу .dbf без расширения\n"
    ".dbf (или с ним), абсолютный или относительно текущего каталога. Пустые\n"
    "строки и строки, начинающиеся с «#», пропускаются.\n"
    "\n"
    "Итоги проверки записываются в файл result.txt в текущем каталоге (строки\n"
    "CR LF, кодировка Windows 1251), по одной строке на таблицу:\n"
    "  [имя] OK      ошибок не найдено;\n"
    "  [имя] Error   найдена запись с ошибкой.\n"
    "Таблица, которую не удалось проверить полностью (файл не таблица dBase,\n"
    "нет файла .dbt, файл стал короче при проверке), получает Error с заметкой.\n"
    "Если число записей в заголовке не совпадает с размером файла, таблица\n"
    "не проверяется, и в result.txt об этом пишется заметка. Если есть итог\n"
    "Error, result.txt открывается в программе просмотра текста (в Windows —\n"
    "в Блокноте). Таблицы при проверке не изменяются.\n"
    "\n"
    "Код возврата: 0 — программа завершилась обычно, каковы бы ни были итоги;\n"
    "1 — проверку прервала ошибка (например, нет файла СПИСОК или таблицы из\n"
    "него); сообщение выводится в стандартный вывод ошибок.\n");

bool EndsWithTableExt(const std::string& arg) {
    const std::size_t e = sizeof dbf::kDbfExt - 1;
    if (arg.size() <= e) return false;
    for (std::size_t i = 0; i < e; ++i) {
        char c = arg[arg.size() - e + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != dbf::kDbfExt[i]) return false;
    }
    return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    if (args.size() >= 2 && args[0] == kBatchSwitch && !args[1].empty()) {
        cl.mode = RunMode::Batch;
        cl.listFile = args[1];
    } else if (args.size() == 1 && args[0] == kHelpSwitch) {
        cl.mode = RunMode::Help;
    } else if (args.size() == 1 && args[0] == kVersionSwitch) {
        cl.mode = RunMode::Version;
    } else if (args.size() == 1 && EndsWithTableExt(args[0]) && plat::FileExists(args[0])) {
        cl.mode = RunMode::WindowWithTable;
        cl.table = args[0];
    }
    return cl;
}

std::string_view UsageText() { return kUsage.view(); }

std::string VersionText() { return std::string("dbfcheck ") + DBFCHECK_VERSION + "\n"; }
