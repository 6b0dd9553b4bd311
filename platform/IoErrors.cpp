// Error messages: I/O errors, invalid dates, overflows. The system gives its reasons in English (strerror,
// FormatMessage in an English installation), so the reasons that a table
// file's open, read or write can meet are rendered from a table.
#include <cerrno>
#include <string>

#include "platform/Errors.h"
#include "platform/Path.h"
#include "platform/ReasonTexts.h"
#include "platform/Text1251.h"

namespace plat {

namespace {

// The view points at a constant of ReasonTexts.h, which lives as long as the program, so a row
// owns nothing.
struct ErrnoText {
    int error;
    std::string_view text;
};

// ErrnoReasonText searches from the top and takes the first match, so row order matters only where
// a system gives two names the same number. The rows under #ifdef are for codes that some systems
// do not define.
const ErrnoText kErrnoTexts[] = {
    {EIO, reasons::kIo},
    {ENOSPC, reasons::kDiskFull},
    {ENOENT, reasons::kNotFound},
    {EACCES, reasons::kAccess},
    {EPERM, reasons::kNotPermitted},
    {EROFS, reasons::kReadOnlyDisk},
    {EISDIR, reasons::kIsDirectory},
    {ENOTDIR, reasons::kNotDirectory},
    {EBADF, reasons::kNotOpen},
    {EFBIG, reasons::kTooLarge},
    {EMFILE, reasons::kTooManyFiles},
    {ENFILE, reasons::kTooManyFiles},
    {ENAMETOOLONG, reasons::kNameTooLong},
    {EINVAL, reasons::kInvalidArgument},
    {EAGAIN, reasons::kTryAgain},
    {EBUSY, reasons::kBusy},
    {ENXIO, reasons::kNoDevice},
    {ENODEV, reasons::kNoDevice},
    {EINTR, reasons::kInterrupted},
    {ENOMEM, reasons::kNoMemory},
    {ETXTBSY, reasons::kTextBusy},
#ifdef EDQUOT
    {EDQUOT, reasons::kQuota},
#endif
#ifdef ELOOP
    {ELOOP, reasons::kLinkLoop},
#endif
#ifdef ESTALE
    {ESTALE, reasons::kStale},
#endif
};

// These openings carry no trailing space: IoErrorMessage adds the space and the quoted path
// itself.
constexpr auto kOpen = Win1251("Не удаётся открыть файл");
constexpr auto kCreate = Win1251("Не удаётся создать файл");
constexpr auto kRead = Win1251("Ошибка чтения файла");
constexpr auto kWrite = Win1251("Ошибка записи в файл");
constexpr auto kFlush = Win1251("Ошибка записи на диск файла");
constexpr auto kSize = Win1251("Не удаётся определить размер файла");
constexpr auto kOffset = Win1251("смещение");

std::string_view ActionText(IoAction action) {
    switch (action) {
        case IoAction::Open: return kOpen;
        case IoAction::Create: return kCreate;
        case IoAction::Read: return kRead;
        case IoAction::Write: return kWrite;
        case IoAction::Flush: return kFlush;
        case IoAction::Size: return kSize;
    }
    // Reached only by a value outside the enumerators above; the message then still has an
    // opening.
    return kOpen;
}

// The code counts only for Errno and System; the other sources say everything by themselves.
// System goes through SystemReasonText, which each platform supplies and which on POSIX leads back
// to ErrnoReasonText.
std::string ReasonText(IoReason reason) {
    switch (reason.source) {
        case IoReason::Source::Errno: return ErrnoReasonText(static_cast<int>(reason.code));
        case IoReason::Source::System: return SystemReasonText(reason.code);
        case IoReason::Source::InUse: return std::string(reasons::kInUse);
        case IoReason::Source::NotAFile: return std::string(reasons::kNotAFile);
        case IoReason::Source::NotOpen: return std::string(reasons::kNotOpen);
        case IoReason::Source::BeyondEnd: return std::string(reasons::kBeyondEnd);
    }
    return {};
}

}  // namespace

// A code without a row still gives a usable reason: kSystemError ends in a space, so 9999 becomes
// "системная ошибка 9999".
std::string ErrnoReasonText(int error) {
    for (const ErrnoText& e : kErrnoTexts)
        if (e.error == error) return std::string(e.text);
    return reasons::kSystemError.str() + std::to_string(error);
}

std::string IoErrorMessage(const std::string& path, IoAction action, IoReason reason,
                           std::optional<std::uint64_t> offset) {
    std::string msg(ActionText(action));
    msg += " \"" + PathInMessage(path) + "\"";
    if (offset) msg += " (" + kOffset.str() + " " + std::to_string(*offset) + ")";
    msg += ": " + ReasonText(reason);
    return msg;
}

void ThrowIoError(const std::string& path, IoAction action, IoReason reason, std::optional<std::uint64_t> offset) {
    if (reason.source == IoReason::Source::InUse) throw FileInUseError(IoErrorMessage(path, action, reason, offset));
    throw IoError(IoErrorMessage(path, action, reason, offset));
}

std::string InvalidDateMessage(const std::string& text) {
    // Starts with the closing quote of the text, so 31.02.2024 comes out in quotes ahead of the
    // words.
    constexpr auto kNotADate = Win1251("\" не является допустимой датой");
    return "\"" + text + kNotADate.str();
}

// For a date held as numbers. They are printed as given, without padding or a range check, since
// they may be the very values that are out of range: 2023, 2, 30 ends in "год 2023, месяц 2, день
// 30".
std::string InvalidDateMessage(int year, int month, int day) {
    constexpr auto kYear = Win1251("Недопустимая дата: год ");
    constexpr auto kMonth = Win1251(", месяц ");
    constexpr auto kDay = Win1251(", день ");
    return kYear.str() + std::to_string(year) + kMonth.str() + std::to_string(month) + kDay.str() +
           std::to_string(day);
}

// The number arrives already formatted, so the caller decides its digits; bytes is the size it had
// to fit, as in "1e39 не помещается в 4 байт".
std::string FloatOverflowMessage(const std::string& number, std::size_t bytes) {
    constexpr auto kOverflow = Win1251("Переполнение числа с плавающей точкой: ");
    constexpr auto kDoesNotFit = Win1251(" не помещается в ");
    constexpr auto kBytes = Win1251(" байт");
    return kOverflow.str() + number + kDoesNotFit.str() + std::to_string(bytes) + kBytes.str();
}

// For example, number 1000000, field NOTE and width 6 end in "1000000 не помещается в поле NOTE
// шириной 6".
std::string FieldOverflowMessage(const std::string& number, const std::string& field, unsigned width) {
    constexpr auto kBlock = Win1251("Номер блока мемо ");
    constexpr auto kDoesNotFit = Win1251(" не помещается в поле ");
    constexpr auto kWidth = Win1251(" шириной ");
    return kBlock.str() + number + kDoesNotFit.str() + field + kWidth.str() + std::to_string(width);
}

std::string NanOperationMessage() {
    constexpr auto kNan = Win1251("Недопустимая операция с плавающей точкой: значение NaN нельзя сохранить");
    return kNan.str();
}

// Takes the number as text because its integer part has no 64-bit form that could be passed
// instead.
std::string IntegerPartMessage(const std::string& number) {
    constexpr auto kPart = Win1251("Недопустимая операция с плавающей точкой: целая часть числа ");
    constexpr auto kBits = Win1251(" не помещается в 64 бита");
    return kPart.str() + number + kBits.str();
}

}  // namespace plat
