// The texts the window shows, written readable and stored in Windows 1251
// (platform/Text1251.h).
#pragma once

#include "platform/Text1251.h"

namespace win {

// These strings hold Windows 1251 bytes, so they go through win::FromWin before Qt shows them;
// read as UTF-8, their Cyrillic would be garbled. inline gives each constant one definition across
// all translation units that include the header.
inline constexpr const char* kTitle = plat::Win1251Str<"Тестирование и исправление БД">;
inline constexpr const char* kL1Initial = plat::Win1251Str<"<нажмите для выбора DBF-файла>">;
// Plain ASCII has the same bytes in Windows 1251, so no conversion is needed here. This is an
// array, not a pointer: sizeof gives 4, the three dots and the terminator.
inline constexpr const char kButton1Caption[] = "...";  // ...
inline constexpr const char* kBtnCaption = plat::Win1251Str<"начать тестирование">;
inline constexpr const char* kLabel2Caption = plat::Win1251Str<"найденная ошибка:">;
inline constexpr const char* kNone = plat::Win1251Str<"нет">;
inline constexpr const char* kLabel1Caption = plat::Win1251Str<"ошибка в символе №">;
inline constexpr const char* kLabel3Caption = plat::Win1251Str<"в записи (строке) №">;
inline constexpr const char* kButton2Caption = plat::Win1251Str<"Исправить">;
inline constexpr const char* kButton4Caption = plat::Win1251Str<"далее">;
inline constexpr const char* kMoreCaption = plat::Win1251Str<"подробнее >>">;
inline constexpr const char* kLessCaption = plat::Win1251Str<"кратко <<">;
inline constexpr const char* kFieldTitle = plat::Win1251Str<"Поле">;
inline constexpr const char* kValueTitle = plat::Win1251Str<"Значение">;
// The parentheses carry the pattern by which a Qt file dialog filters, so a new wording must keep
// them and the *.dbf inside.
inline constexpr const char* kOpenFilter = plat::Win1251Str<"DBF-файлы (*.dbf)">;
inline constexpr const char* kLegacyNamesTitle = plat::Win1251Str<"Таблицы с именами в кодировке Windows-1251:">;
inline constexpr const char* kBadPath = plat::Win1251Str<"Укажите коректный путь к DBF-файлу">;
inline constexpr const char* kCheckDone = plat::Win1251Str<"Проверка закончена">;
inline constexpr const char* kNoErrors = plat::Win1251Str<"Ошибок не обнаружено">;
// Ends in a colon and a blank, so a value can be appended directly.
inline constexpr const char* kRowOfTotal = plat::Win1251Str<"строка с ошибкой/всего: ">;
// There is no blank at the end, here or in kCode: a number appended directly stands right against
// the text.
inline constexpr const char* kFieldNo = plat::Win1251Str<"поле №">;
inline constexpr const char* kCode = plat::Win1251Str<"код:">;
inline constexpr const char* kReviewDone = plat::Win1251Str<"исправление закончено">;
inline constexpr const char* kCancelled = plat::Win1251Str<"Отмена исправления">;
inline constexpr const char kSeparator[] = ";  ";  // a semicolon and two blanks

// Reopening the table for writing.
inline constexpr const char* kReopenWait = plat::Win1251Str<"Ожидание подключения к БД для исправления, осталось секунд: ">;
inline constexpr const char* kReopenFailed = plat::Win1251Str<"БД не может быть открыта для исправления (файл только для чтения или занят другой программой). Исправления не будут записаны.">;
inline constexpr const char* kReopenFailedStatus = plat::Win1251Str<"Исправление невозможно: БД недоступна для записи">;
inline constexpr const char* kTableChanged = plat::Win1251Str<"Структура БД изменилась после проверки. Исправление не начато.">;
inline constexpr const char* kTableChangedStatus = plat::Win1251Str<"Исправление не начато: БД изменилась">;
inline constexpr const char* kRecordMissing = plat::Win1251Str<"Запись не найдена в БД, исправление не записано. Номер записи: ">;
inline constexpr const char* kNot1251 = plat::Win1251Str<"Исправление не принято: символ не входит в кодовую страницу Windows-1251: ">;
inline constexpr const char* kNot866 = plat::Win1251Str<"Исправление не принято: символ не входит в кодовую страницу DOS 866: ">;
// Beside the status panel after a test: the code page the table was read in.
inline constexpr const char* kCodePage866 = plat::Win1251Str<"кодовая страница DOS 866">;
inline constexpr const char* kCodePage1251 = plat::Win1251Str<"кодовая страница Windows-1251">;
inline constexpr const char* kCloseFailedStatus = plat::Win1251Str<"Исправление не закончено: ошибка записи в БД">;
// A wait for a table another program holds, and a table that may only be read.
inline constexpr const char* kWaitCancelCaption = plat::Win1251Str<"прервать ожидание">;
inline constexpr const char* kWaitCancelled = plat::Win1251Str<"Ожидание подключения к БД прервано">;
inline constexpr const char* kReadOnlyReview = plat::Win1251Str<"Таблица доступна только для чтения: найденные ошибки показаны, исправления не могут быть записаны.">;
inline constexpr const char* kReadOnlyReviewDone = plat::Win1251Str<"просмотр ошибок закончен (таблица только для чтения)">;
// A correction typed where none can be written, in the status bar.
inline constexpr const char* kReadOnlyNoCorrection = plat::Win1251Str<"Таблица только для чтения: исправление не может быть записано">;
inline constexpr const char* kMemoCutNoCorrection = plat::Win1251Str<"Примечание показано не полностью: это поле здесь не исправить">;
inline constexpr const char* kMemoCut = plat::Win1251Str<"Текст примечания длиннее 1 МБ: показано его начало; это поле здесь не исправить.">;
inline constexpr const char* kOutOfMemory = plat::Win1251Str<"Недостаточно памяти для этой операции">;
inline constexpr const char* kUnknownError = plat::Win1251Str<"Неизвестная ошибка">;

// The window's title during a review: the title, the separator and the
// table's file name.
inline constexpr const char* kTitleSeparator = plat::Win1251Str<" — ">;
// Closing the window with a correction not yet written: the record number
// goes between the two parts.
inline constexpr const char* kPendingOnClose = plat::Win1251Str<"Исправление в записи (строке) № ">;
inline constexpr const char* kPendingOnCloseTail = plat::Win1251Str<" ещё не записано в БД. Записать его перед выходом?\n\nДа: записать и закончить исправление. Нет: выйти, не записывая его. Отмена: продолжить исправление.">;

}  // namespace win
