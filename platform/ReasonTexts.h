// The reasons an I/O error message gives, in Windows 1251: the texts of the
// system's error codes (errno values and Windows codes alike) and of the
// program's own reasons.
#pragma once

#include "platform/Text1251.h"

namespace plat::reasons {

// Like the other reasons, it starts in lower case and has no full stop, because ReasonText puts it
// after a colon. TextFile.cpp also ends up here when stdio fails without setting errno, since it
// then assumes EIO.
inline constexpr auto kIo = Win1251("ошибка ввода-вывода");
inline constexpr auto kDiskFull = Win1251("нет места на диске");
inline constexpr auto kNotFound = Win1251("файл не найден");
// The errno table has no row for this text: ENOENT gives kNotFound, whether the file or a folder
// on its path is missing.
inline constexpr auto kPathNotFound = Win1251("путь не найден");
inline constexpr auto kAccess = Win1251("доступ запрещён");
inline constexpr auto kNotPermitted = Win1251("операция не разрешена");
inline constexpr auto kReadOnlyDisk = Win1251("диск доступен только для чтения");
inline constexpr auto kWriteProtected = Win1251("диск защищён от записи");
inline constexpr auto kIsDirectory = Win1251("это каталог");
inline constexpr auto kNotDirectory = Win1251("часть пути не является каталогом");
// Serves both EBADF and the program's own NotOpen source, so both cases read the same.
inline constexpr auto kNotOpen = Win1251("файл не открыт");
inline constexpr auto kTooLarge = Win1251("файл слишком велик");
inline constexpr auto kQuota = Win1251("превышена дисковая квота");
// Shared by EMFILE, the limit of the process, and ENFILE, the limit of the whole system.
inline constexpr auto kTooManyFiles = Win1251("открыто слишком много файлов");
inline constexpr auto kNameTooLong = Win1251("слишком длинное имя файла");
inline constexpr auto kBadName = Win1251("недопустимое имя файла");
inline constexpr auto kInvalidArgument = Win1251("недопустимый аргумент");
inline constexpr auto kTryAgain = Win1251("ресурс временно недоступен");
inline constexpr auto kBusy = Win1251("устройство или ресурс занят");
inline constexpr auto kNoDevice = Win1251("нет такого устройства");
inline constexpr auto kNotReady = Win1251("устройство не готово");
inline constexpr auto kCrc = Win1251("ошибка данных (CRC)");
inline constexpr auto kLinkLoop = Win1251("слишком много символических ссылок");
inline constexpr auto kStale = Win1251("устаревший дескриптор сетевого файла");
inline constexpr auto kNetwork = Win1251("сетевой ресурс недоступен");
inline constexpr auto kTextBusy = Win1251("файл занят");
// Chosen by the InUse source, not by an errno row: on POSIX, FileSizeShared picks it when its
// shared lock meets an exclusive holder.
inline constexpr auto kInUse = Win1251("файл занят другой программой");
inline constexpr auto kLocked = Win1251("часть файла заблокирована другой программой");
inline constexpr auto kInterrupted = Win1251("операция прервана");
inline constexpr auto kNoMemory = Win1251("недостаточно памяти");
// For a path that opens but is no regular file, such as a device.
inline constexpr auto kNotAFile = Win1251("это не файл");
// Chosen by the BeyondEnd source; no errno row leads here.
inline constexpr auto kBeyondEnd = Win1251("позиция лежит за концом файла");
// Followed by the code of an error the tables do not name.
inline constexpr auto kSystemError = Win1251("системная ошибка ");

}  // namespace plat::reasons
