// TDBF_Data, reading side: creating the object, opening a table with its
// access mode and retry policy, the header copy and the catalogue, stepping
// through records, field values in the standard layout, memo texts, writing
// the header and closing.
//
// All file access is positional at the logical position FPos (64-bit), so
// "seeking" is changing FPos, and no offset wraps beyond 4 GiB (the positions
// of records and memo blocks are those of DbfFormat.h).
// A handle that is not open (<= 0) is never passed to a file function.
#include "dbf/TDBF_Data.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "dbf/ByteOrder.h"
#include "dbf/CodePageTable.h"
#include "dbf/FieldText.h"
#include "dbf/NumberText.h"
#include "dbf/RetryClock.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/Path.h"
#include "platform/Text1251.h"

namespace dbf {

namespace {

// Retry policies of OpenTable.
constexpr std::uint32_t kRetryPauseMs = 5;  // policy 1: pause between attempts
constexpr std::uint32_t kWaitStepMs = 5;    // policy 4: longest single sleep of a wait

// Values that stand in for a date part that is missing or no integer.
constexpr int kDefaultYear = 1900, kDefaultMonth = 1, kDefaultDay = 1;
constexpr int kYearsPerCentury = 100;

// Mode text to access, compared without regard to case: "rw", "wr" and "w"
// open for reading and writing, any other text for reading only. "w" is not
// write-only: the header could not be read then, and closing would write
// the empty header copy over the table's own.
plat::FileAccess AccessOf(const std::string& mode) {
    std::string m = mode;
    for (char& c : m)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (m == "rw" || m == "wr" || m == "w") return plat::FileAccess::ReadWrite;
    return plat::FileAccess::Read;
}

OpenWaitNotifier& WaitNotifier() {
    static OpenWaitNotifier notifier;
    return notifier;
}

OpenWaitPause& WaitPause() {
    static OpenWaitPause pause;
    return pause;
}

constexpr auto kWaitCancelled = plat::Win1251("Ожидание файла прервано: ");

std::int64_t ReadAt(plat::FileHandle h, std::uint64_t pos, void* buf, std::int64_t count) {
    if (h <= 0 || count <= 0) return 0;
    const std::int64_t got = plat::FileReadAt(h, pos, buf, count);
    return got > 0 ? got : 0;
}

std::uint64_t FileSize(plat::FileHandle h) {
    if (h <= 0) return 0;
    const std::int64_t size = plat::FileSizeOf(h);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// Closes a handle that is still open, without writing anything.
void ReleaseHandle(plat::FileHandle& h) {
    if (h > 0) plat::FileClose(h);
    h = 0;
}

std::uint64_t RecordPos(const TDBF_Data& t, std::uint64_t recNo) {
    return t.FHeaderLen() + (recNo - 1) * t.FRecLen();
}

// A header may claim far more records than the file holds (4 billion
// records of a file of a few bytes). Records past the end of the file read
// nothing and leave the buffer as the last read left it, so all of them
// look the same. Stepping onto one beyond 2 * F + 1, F being the number of
// records with at least one byte in the file, ends the stepping at once
// (FRecNo := FRecCount + 1, Eof): a scan then visits at most about twice
// the records the file holds, and a header count that is too high by
// anything up to F + 1 records is stepped through record by record.
void EndPastFileEnd(TDBF_Data& t) {
    const std::uint64_t count = t.FRecCount();
    if (t.FRecNo > count) return;
    const std::uint64_t size = FileSize(t.FHandle);
    const std::uint64_t headerLen = t.FHeaderLen(), recLen = t.FRecLen();
    const std::uint64_t inFile = recLen > 0 && size > headerLen ? (size - headerLen + recLen - 1) / recLen : 0;
    if (t.FRecNo <= 2 * inFile + 1) return;
    t.FRecNo = static_cast<std::uint32_t>(count + 1);
    t.FPos = RecordPos(t, count + 1);
}

}  // namespace

// ---- lifecycle -------------------------------------------------------------

void SetOpenWaitNotifier(OpenWaitNotifier notifier) { WaitNotifier() = std::move(notifier); }

OpenWaitPause SetOpenWaitPause(OpenWaitPause pause) {
    OpenWaitPause before = std::move(WaitPause());
    WaitPause() = std::move(pause);
    return before;
}

OpenWaitCancelled::OpenWaitCancelled(const std::string& path) : std::runtime_error(kWaitCancelled.str() + plat::PathInMessage(path)) {}

HeldFileWait::~HeldFileWait() {
    if (!paused_ || !WaitPause().ended) return;
    try {
        WaitPause().ended();
    } catch (...) {  // the wait's end must not hide how the wait ended
    }
}

void HeldFileWait::Tell(const std::string& path) {
    if (told_) return;
    told_ = true;
    if (WaitNotifier()) WaitNotifier()(path);
}

void HeldFileWait::Pause(const std::string& path, std::uint32_t ms) {
    Tell(path);
    paused_ = true;
    if (!WaitPause().pause) {
        plat::SleepMs(ms);
        return;
    }
    if (!WaitPause().pause(ms)) throw OpenWaitCancelled(path);
}

TablePaths PathsOf(const std::string& baseName) {
    TablePaths paths{baseName, plat::PathWithExtension(baseName, kDbfExt), {}, true};
    // The memo file's name is looked up once; where no file of that name
    // exists in any case, no open of it is tried.
    paths.dbt = plat::PathWithExtension(baseName, kDbtExt, paths.dbtMayExist);
    return paths;
}

TDBF_Data::TDBF_Data(const std::string& baseName, const std::string& mode, std::uint8_t retryPolicy,
                     bool makeBuffer, bool readFields, MemoOpen memo) {
    Init();
    OpenTable(baseName, mode, retryPolicy, makeBuffer, readFields, memo);
}

TDBF_Data::TDBF_Data(const TablePaths& paths, const std::string& mode, std::uint8_t retryPolicy,
                     bool makeBuffer, bool readFields, MemoOpen memo) {
    Init();
    OpenTable(paths, mode, retryPolicy, makeBuffer, readFields, memo);
}

TDBF_Data::~TDBF_Data() {
    ar_buf().swap(FBuffer);
    // A failing write at the closing cannot be reported from here; Close
    // has released the files by then.
    try {
        Clear();
    } catch (const plat::IoError&) {
    }
    // A failed open can leave the memo file open without the table; its
    // exclusive hold must not outlive the object.
    ReleaseHandle(FMemoHandle);
    ClearFields(FFields);
}

void TDBF_Data::Init() {
    ar_buf().swap(FBuffer);
    CodePage = DefaultCodePage;
    FTextCodePage = TableCodePage::Dos866;  // until an open reads the catalogue and decides
    ClearFields(FFields);
    ReleaseHandle(FHandle);
    ReleaseHandle(FMemoHandle);
    AsText = false;
    Clear();
    RetryTime = 0;
    RetryCount = 0;
}

void TDBF_Data::Clear() {
    ClearFields(FFields);
    FCurField.clear();
    FCurIndex = kNoField;
    if (FHandle > 0) Close();
    FHandle = 0;
}

// ---- opening ---------------------------------------------------------------
//
// .dbf header as the object reads it (FHeader keeps all 32 bytes):
//   offset size  content
//   0      1     version; (byte & 0x7F) == 0x7F: extended layout
//   1      3     date of last update (YY % 100, MM, DD), stamped by WriteHeader
//   4      4     record count        FRecCount
//   8      2     header length       FHeaderLen: offset of record 1
//   10     2     record length       FRecLen: status byte included
//   32     32*n  descriptors, ended by a slot starting with 0x0D

bool TDBF_Data::OpenTable(const std::string& baseName, const std::string& mode, std::uint8_t retryPolicy,
                          bool makeBuffer, bool readFields, MemoOpen memo) {
    return OpenTable(PathsOf(baseName), mode, retryPolicy, makeBuffer, readFields, memo);
}

bool TDBF_Data::OpenTable(const TablePaths& paths, const std::string& mode, std::uint8_t retryPolicy,
                          bool makeBuffer, bool readFields, MemoOpen memo) {
    // Callers close before reopening. Handles still held here are let go
    // without writing, or their exclusive hold would keep out this very
    // object.
    ReleaseHandle(FHandle);
    ReleaseHandle(FMemoHandle);
    DropReadAhead(false);

    const plat::FileAccess access = AccessOf(mode);
    FWritable = access != plat::FileAccess::Read;
    const std::string& dbfPath = paths.dbf;
    FTablePath = dbfPath;
    FMemoPath = paths.dbt;
    FMemoMayExist = paths.dbtMayExist;
    FMemoFailure = plat::OpenFailure::None;
    auto openMemo = [&] {
        if (!FMemoMayExist) return plat::FileHandle{-1};
        const plat::FileHandle h = plat::FileOpenExclusive(FMemoPath, access, FMemoFailure);
        // A name that is no file at all is no memo file either.
        if (h <= 0 && FMemoFailure == plat::OpenFailure::Other && !plat::FileExists(FMemoPath))
            FMemoFailure = plat::OpenFailure::None;
        return h;
    };
    // One attempt opens both files. A .dbt that another program holds fails
    // it: without it the memo fields would be taken for bare block numbers.
    // A .dbt that cannot be opened for any other reason (no regular file, no
    // access) is not waited for: the table opens without it.
    std::string failedPath;
    auto attempt = [&]() {
        FHandle = plat::FileOpenExclusive(dbfPath, access, FTableFailure);
        if (FHandle <= 0) {
            failedPath = dbfPath;
            return false;
        }
        FMemoHandle = openMemo();
        if (FMemoHandle <= 0 && memo == MemoOpen::Required && FMemoFailure == plat::OpenFailure::Held) {
            ReleaseHandle(FHandle);
            FHandle = -1;
            failedPath = FMemoPath;
            return false;
        }
        return true;
    };
    // Only a file another program holds is worth waiting for: a .dbf gone
    // or refused otherwise ends the wait at once.
    auto held = [&] { return FHandle <= 0 && (FTableFailure == plat::OpenFailure::Held || failedPath != dbfPath); };
    // Before the second attempt, whoever waits is told once.
    HeldFileWait wait;
    auto retry = [&]() { wait.Tell(failedPath); };

    switch (retryPolicy) {
        case kRetryForever:
            while (!attempt() && held()) wait.Pause(failedPath, kRetryPauseMs);
            break;
        case kRetryForTime: {
            RetryClock clock;
            for (bool first = true; clock.Elapsed() < RetryTime; first = false) {
                if (!first) retry();
                if (attempt()) break;
            }
            break;
        }
        case kRetryCount:
            for (std::uint32_t i = 0; i < RetryCount; ++i) {
                if (i > 0) retry();
                if (attempt()) break;
            }
            break;
        case kRetryCountTimed: {
            RetryClock clock;
            std::uint64_t deadline = RetryTime;
            for (std::uint32_t i = 0; i < RetryCount; ++i) {
                if (i > 0) retry();
                for (std::uint64_t e = clock.Elapsed(); e < deadline; e = clock.Elapsed())
                    plat::SleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline - e, kWaitStepMs)));
                if (attempt()) break;
                deadline = clock.Elapsed() + RetryTime;
            }
            break;
        }
        default:
            attempt();
            break;
    }

    // The memo file: one attempt also when the table did not open.
    if (FHandle <= 0) FMemoHandle = openMemo();

    if (FHandle > 0) {
        // A read that fails here lets both files go before the error leaves:
        // a constructor that throws runs no destructor, and the exclusive
        // holds would keep the table locked until the program ends.
        try {
            ReadOpenedTable(makeBuffer, readFields);
        } catch (...) {
            CloseWithoutWriting();
            FHandle = -1;
            throw;
        }
    }
    return FHandle > 0;
}

void TDBF_Data::ReadOpenedTable(bool makeBuffer, bool readFields) {
    FMemoUnread = false;
    FFirstUnread = 0;
    ReadAt(FHandle, 0, FHeader, kHeaderSize);  // a short read keeps the missing bytes
    FExtended = (FHeader[kHdrVersion] & kExtendedMask) == kExtendedMask;
    if (readFields) {
        // Descriptors follow the header until one starts with 0x0D, a
        // read comes up short (end of file), or the catalogue is full:
        // of more than 255 descriptors the first 255 are kept.
        // The descriptors inside the header's length come in one read;
        // any past it (a header length too small) one at a time.
        ClearFields(FFields);
        auto take = [&](const std::uint8_t* d, std::int64_t got) {  // false where the catalogue ends
            if (got <= 0 || d[0] == kDescTerminator) return false;
            if (got < static_cast<std::int64_t>(kDescriptorSize)) return false;
            return AddField(FFields, d, FExtended);
        };
        constexpr std::size_t kBlockDescriptors = kMaxDescriptors + 1;  // and the terminator
        const std::size_t headerLen = FHeaderLen();
        const std::size_t blockBytes =
            headerLen > kHeaderSize ? std::min(kBlockDescriptors * kDescriptorSize, headerLen - kHeaderSize) : 0;
        // The records the code page is decided on start where the header
        // ends: when the block reaches that far, the same read takes them,
        // so that the decision costs no read of its own.
        const std::size_t sampleBytes = CodePageSampleBytes();
        bool together = blockBytes > 0 && blockBytes == headerLen - kHeaderSize && sampleBytes > 0;
        // Small tables (most of a folder of them) need no heap for it.
        constexpr std::size_t kOnStack = 16 * 1024;
        std::array<std::uint8_t, kOnStack> small;
        const std::size_t need = blockBytes + (together ? sampleBytes : 0);
        const std::unique_ptr<std::uint8_t[]> large(need > kOnStack ? new std::uint8_t[need] : nullptr);
        std::uint8_t* const block = large ? large.get() : small.data();
        std::uint64_t pos = kHeaderSize;
        bool more = true;
        std::size_t sampleGot = 0;
        bool sampleFailed = false;  // the records after the header did not read: the header decides
        if (blockBytes > 0) {
            std::int64_t got = 0;
            if (together) {
                try {
                    got = ReadAt(FHandle, pos, block, static_cast<std::int64_t>(blockBytes + sampleBytes));
                } catch (const plat::IoError&) {
                    together = false;  // the records may be what failed: the descriptors alone
                    sampleFailed = true;
                }
            }
            if (!together) got = ReadAt(FHandle, pos, block, static_cast<std::int64_t>(blockBytes));
            const std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
            const std::size_t have = std::min(read, blockBytes);
            if (together) sampleGot = read - have;
            for (std::size_t off = 0; more && off < have; off += kDescriptorSize, pos += kDescriptorSize) {
                const std::size_t piece = std::min<std::size_t>(have - off, kDescriptorSize);
                // A descriptor cut by the block's end (not the file's) is read on its own.
                if (piece < kDescriptorSize && have == blockBytes && block[off] != kDescTerminator) break;
                more = take(block + off, static_cast<std::int64_t>(piece));
            }
            if (have < blockBytes && more && pos >= kHeaderSize + have) more = false;  // the file ends
        }
        for (; more; pos += kDescriptorSize)
            more = take(FFieldDesc, ReadAt(FHandle, pos, FFieldDesc, kDescriptorSize));
        if (together || sampleFailed)
            DecideTextCodePage(block + blockBytes, sampleGot);  // no second try of a failing read
        else
            DecideTextCodePage(nullptr, 0);
    }
    FPos = FHeaderLen();
    FRecNo = 1;
    if (makeBuffer) {
        FBuffer.assign(static_cast<std::size_t>(FRecLen()) + 1, ' ');
        FBuffer[0] = BlankStatus;
    }
}

std::size_t TDBF_Data::CodePageSampleBytes() const {
    const std::uint64_t recLen = FRecLen();
    return recLen ? static_cast<std::size_t>(std::min<std::uint64_t>(FRecCount(), kCodePageSampleBytes / recLen) * recLen)
                  : 0;
}

void TDBF_Data::DecideTextCodePage(const std::uint8_t* sample, std::size_t got) {
    // The C fields' byte ranges inside a record (status byte at 0).
    struct Range {
        std::size_t begin, end;
    };
    std::array<Range, kMaxDescriptors> ranges;  // one for each field at most
    std::size_t count = 0;
    const std::size_t recLen = FRecLen();
    for (std::size_t i = 0; i < FFields.Items.size() && i < FFields.Count && count < ranges.size(); ++i) {
        const TDBF_FieldRec& f = FFields.Items[i];
        if (f.FieldType != kTypeChar) continue;
        const std::size_t width = FExtended ? f.Size : f.Len;
        const std::size_t begin = std::min<std::size_t>(f.Offset, recLen);
        const std::size_t end = std::min(recLen, begin + width);
        if (count > 0 && ranges[count - 1].end == begin)
            ranges[count - 1].end = end;  // C fields side by side count as one range
        else
            ranges[count++] = {begin, end};
    }
    const std::span<const Range> text(ranges.data(), count);
    CodePageEvidence evidence;
    const std::size_t size = CodePageSampleBytes();
    std::unique_ptr<std::uint8_t[]> own;
    if (!text.empty() && size > 0 && !sample) {
        // A read that fails (a damaged disk) leaves the decision to the
        // header; the scan meets the error where it lies.
        own.reset(new std::uint8_t[size]);  // not zeroed: only what was read counts
        try {
            const std::int64_t n = ReadAt(FHandle, FHeaderLen(), own.get(), static_cast<std::int64_t>(size));
            got = n > 0 ? static_cast<std::size_t>(n) : 0;
        } catch (const plat::IoError&) {
            got = 0;
        }
        sample = own.get();
    }
    if (!text.empty() && sample) {
        const std::size_t whole = std::min(got, size) / recLen;  // records read whole
        for (std::size_t r = 0; r < whole; ++r)
            for (const Range& t : text) evidence.Add(sample + r * recLen + t.begin, t.end - t.begin);
    }
    FTextCodePage = DecideCodePage(FHeader[kHdrLanguageDriver], evidence);
    CodePage = CodePageModeOf(FTextCodePage);
}

bool TDBF_Data::MemoAsRequired() const { return FMemoHandle > 0 || FMemoFailure != plat::OpenFailure::Held; }

// ---- header and closing -----------------------------------------------------

void TDBF_Data::WriteHeader(bool stampDate, bool closeFiles) {
    if (!closeFiles) {
        WriteHeaderBytes(stampDate);
        if (FWritable) GoTo(FRecNo);
        return;
    }
    // What was written must be on the disk before the table counts as closed
    // (a repair reported as done survives a power cut). A failure is raised
    // after the files are let go, so that no exclusive hold outlives it.
    try {
        WriteHeaderBytes(stampDate);
        if (FWritable) {
            if (FHandle > 0) plat::FileFlush(FHandle);
            if (FMemoHandle > 0) plat::FileFlush(FMemoHandle);
        }
    } catch (...) {
        CloseWithoutWriting();
        throw;
    }
    CloseWithoutWriting();
}

void TDBF_Data::WriteHeaderBytes(bool stampDate) {
    if (!FWritable || FHandle <= 0) return;
    if (stampDate) {
        const plat::Ymd today = plat::Today();
        FHeader[kHdrYear] = static_cast<std::uint8_t>(today.year % kYearsPerCentury);
        FHeader[kHdrMonth] = static_cast<std::uint8_t>(today.month);
        FHeader[kHdrDay] = static_cast<std::uint8_t>(today.day);
    }
    FTableAhead.Invalidate();
    plat::FileWriteAt(FHandle, 0, FHeader, kHeaderSize);
}

void TDBF_Data::CloseWithoutWriting() {
    ReleaseHandle(FHandle);
    ReleaseHandle(FMemoHandle);
    DropReadAhead(true);
    ar_buf().swap(FBuffer);
}

void TDBF_Data::Close() { WriteHeader(FWritable, true); }

// ---- reading through the windows ---------------------------------------------

std::int64_t TDBF_Data::ReadTableAt(std::uint64_t pos, void* buf, std::int64_t count) {
    if (!ReadAheadOn()) return ReadAt(FHandle, pos, buf, count);
    FTableAhead.SetCapacity(ReadAheadSize);
    return FTableAhead.Read(FHandle, pos, buf, count);
}

std::int64_t TDBF_Data::ReadMemoAt(std::uint64_t pos, void* buf, std::int64_t count) {
    if (!ReadAheadOn()) return ReadAt(FMemoHandle, pos, buf, count);
    FMemoAhead.SetCapacity(ReadAheadSize);
    return FMemoAhead.Read(FMemoHandle, pos, buf, count);
}

void TDBF_Data::DropReadAhead(bool release) {
    if (release) {
        FTableAhead.Release();
        FMemoAhead.Release();
    } else {
        FTableAhead.Invalidate();
        FMemoAhead.Invalidate();
    }
    FMemoCounterKnown = false;
    FMemoCounterValue = 0;
}

// ReadBuffer with the count of bytes read. capacity bounds the read for the
// object's own buffer, which was sized by the header of its last
// MakeBuffer.
std::int64_t TDBF_Data::ReadRecordBytes(std::uint8_t* buffer, std::size_t capacity, bool stay, std::uint64_t recNo) {
    const std::size_t len = std::min<std::size_t>(FRecLen(), capacity);
    const std::int64_t got = ReadTableAt(FPos, buffer, static_cast<std::int64_t>(len));
    if (got < static_cast<std::int64_t>(len) && recNo >= 1 && recNo <= FRecCount() && FFirstUnread == 0)
        FFirstUnread = static_cast<std::uint32_t>(recNo);
    StatusAsRead(buffer, len);
    if (!stay) {
        FPos += static_cast<std::uint64_t>(got);
        ++FRecNo;
    }
    return got;
}

// ---- record positioning -----------------------------------------------------

void TDBF_Data::First(bool load) {
    FPos = FHeaderLen();
    FRecNo = 1;
    if (load && !FBuffer.empty()) ReadRecord(true, false);
}

void TDBF_Data::Next(bool load) {
    const std::uint64_t count = FRecCount();
    if (FRecNo > count + 1) return;
    FPos += FRecLen();
    std::int64_t got = 0;
    const bool loaded = load && !FBuffer.empty();
    if (loaded) got = ReadRecordBytes(FBuffer.data(), FBuffer.size(), true, std::uint64_t{FRecNo} + 1);
    ++FRecNo;
    if (!loaded || got == 0) EndPastFileEnd(*this);
}

void TDBF_Data::GoTo(std::uint32_t n) {
    if (n >= 1 && n <= FRecCount()) {
        FRecNo = n;
        FPos = RecordPos(*this, n);
    }
}

void TDBF_Data::HoldRecord(const std::uint8_t* stored) {
    const std::size_t len = std::min<std::size_t>(FRecLen(), FBuffer.size());
    if (len == 0) return;
    std::memcpy(FBuffer.data(), stored, len);
    StatusAsRead(FBuffer.data(), len);
}

void TDBF_Data::ReadBuffer(std::uint8_t* buffer, bool stay) {
    ReadRecordBytes(buffer, FRecLen(), stay, FRecNo);
}

void TDBF_Data::ReadRecord(bool stay, bool blankDeleted) {
    if (FBuffer.empty()) return;
    ReadRecordBytes(FBuffer.data(), FBuffer.size(), stay, FRecNo);
    if (blankDeleted && FBuffer[0] == kDeletedMark) BlankRecord();
}

// ---- field values -----------------------------------------------------------

std::string TDBF_Data::GetStoredText(std::uint8_t index) {
    const std::uint8_t mode = CodePage;
    const bool asText = AsText;
    CodePage = kCodePageAsIs;
    AsText = true;
    Variant value("");
    try {
        value = GetValue(index);
    } catch (...) {
        CodePage = mode;
        AsText = asText;
        throw;
    }
    CodePage = mode;
    AsText = asText;
    return value.IsText() ? value.Text() : std::string();
}

Variant TDBF_Data::GetValue(std::uint8_t index) {
    Variant value("");
    if (!FBuffer.empty() && index < FFields.Count && index < FFields.Items.size()) {
        const TDBF_FieldRec& entry = FFields.Items[index];
        value = GetFieldValue(entry);
        FCurField = UpperFieldName(entry.Name);
        FCurIndex = index;
    }
    return value;
}

// Standard layout: the field's Len bytes at Offset up to the first 0x00 (a
// field is at most 255 bytes); bytes beyond the record buffer count as 0x00,
// so a field that reaches past the buffer ends there.
Variant TDBF_Data::GetFieldValue(const TDBF_FieldRec& entry) {
    if (FExtended) return GetFieldValueExtended(entry);

    const std::size_t offset = entry.Offset;
    const std::size_t avail = offset < FBuffer.size() ? std::min<std::size_t>(entry.Len, FBuffer.size() - offset) : 0;
    std::string text;
    if (avail > 0) {
        const char* p = reinterpret_cast<const char*>(FBuffer.data() + offset);
        const void* nul = std::memchr(p, 0, avail);
        text.assign(p, nul ? static_cast<const char*>(nul) - p : avail);
    }

    if (entry.FieldType == kTypeMemo) {
        // A blank field holds no reference and reads as the empty text.
        if (!IsBlankField(text)) text = ReadMemo(MemoBlockOf(text));
    }

    Variant value = AsText ? Variant(std::move(text)) : TextToValue(text, entry.FieldType);
    if (value.IsText()) ConvertRead(value.Text(), CodePage);
    return value;
}

Variant TDBF_Data::TextToValue(const std::string& text, char fieldType) {
    switch (fieldType) {
        case kTypeDate: {
            const int year = DatePartOf(text, kDateYear).value_or(kDefaultYear);
            const int month = DatePartOf(text, kDateMonth).value_or(kDefaultMonth);
            const int day = DatePartOf(text, kDateDay).value_or(kDefaultDay);
            return Variant::FromDateTime(plat::EncodeDate(year, month, day));  // raises for no valid date
        }
        case kTypeLogical:
            return Variant::FromBool(TextIsTrue(text));
        case kTypeNumeric:
            return Variant::FromDouble(StrToFloatDot(text));
        default:
            return Variant(text);
    }
}

// ---- memo texts -------------------------------------------------------------
//
// The .dbt layout is in DbfFormat.h. Reading an extended chain, a link above
// the block counter ends it like a link of 0.

// While read-ahead is on the table is open read-only, so the counter cannot
// change until the next open: it is read once.
std::uint32_t TDBF_Data::ReadMemoCounter() {
    std::uint8_t bytes[kMemoCounterSize];
    // A .dbt too short to hold the counter counts as holding no memo (0).
    std::uint32_t counter = 0;
    if (ReadAt(FMemoHandle, kMemoCounterOffset, bytes, kMemoCounterSize) == static_cast<std::int64_t>(kMemoCounterSize))
        counter = LoadU32(bytes);
    if (ReadAheadOn()) {
        FMemoCounterKnown = true;
        FMemoCounterValue = counter;
    }
    return counter;
}

std::string TDBF_Data::ReadMemo(std::uint32_t block) {
    if (FMemoHandle <= 0) {
        FMemoUnread = true;
        return std::to_string(block);
    }
    const std::uint32_t counter = MemoCounter();
    std::string result;
    std::uint64_t pos = MemoTextAt(block, counter);
    if (pos == 0) return result;

    const std::size_t limit = MemoTextLimit > 0 ? MemoTextLimit : std::string::npos;
    if (!FExtended && ReadAheadOn()) return ReadStandardMemo(pos, limit);

    // An extended chain cannot visit more distinct blocks than the file
    // holds; reading more means it has come back to a block already read,
    // and the collection ends with what it has.
    const std::uint64_t maxBlocks = FExtended ? (FileSize(FMemoHandle) + kMemoBlockSize - 1) / kMemoBlockSize : 0;

    std::uint8_t buf[kMemoBlockSize];
    for (std::uint64_t n = 0;; ++n) {
        if (FExtended && n >= maxBlocks) break;
        const std::int64_t got = ReadMemoAt(pos, buf, kMemoBlockSize);
        if (got <= 0) break;
        const std::size_t data = FExtended ? std::min<std::size_t>(static_cast<std::size_t>(got), kMemoDataBytes)
                                           : static_cast<std::size_t>(got);
        const std::size_t before = result.size();
        result.append(reinterpret_cast<const char*>(buf), data);
        bool ended = std::memchr(result.data() + before, kMemoTerminator, data) != nullptr;
        if (got < static_cast<std::int64_t>(kMemoBlockSize)) break;
        if (!ended && result.size() >= limit) break;
        if (FExtended) {
            const std::uint32_t link = LoadU32(buf + kMemoLinkOffset);
            if (link != 0 && link <= counter) {
                pos = static_cast<std::uint64_t>(link) * kMemoBlockSize;
            } else {
                result += static_cast<char>(kMemoTerminator);
                ended = true;
            }
        } else {
            pos += kMemoBlockSize;
        }
        if (ended) break;
    }
    const std::size_t cut = result.find(static_cast<char>(kMemoTerminator));
    if (cut != std::string::npos) result.resize(cut);
    if (result.size() > limit) result.resize(limit);
    return result;
}

// A standard memo from byte pos of the .dbt: the bytes up to the first 0x1A
// or the end of the file. Collecting whole consecutive blocks until one holds
// a 0x1A and cutting there gives the same bytes; this takes them from the
// window, as far as the window reaches at a time.
std::string TDBF_Data::ReadStandardMemo(std::uint64_t pos, std::size_t limit) {
    std::string result;
    FMemoAhead.SetCapacity(ReadAheadSize);
    for (;;) {
        const std::span<const std::uint8_t> bytes = FMemoAhead.View(FMemoHandle, pos);
        if (bytes.empty()) break;  // the end of the file
        const void* end = std::memchr(bytes.data(), kMemoTerminator, bytes.size());
        std::size_t n = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes.data())
                            : bytes.size();
        n = std::min(n, limit - result.size());
        result.append(reinterpret_cast<const char*>(bytes.data()), n);
        if (end || result.size() >= limit) break;
        pos += n;
    }
    return result;
}

// ReadMemo's rules, a run of bytes at a time, block by block (the loop over
// the window is ReadMemoPieces' own): in the standard layout the bytes up to
// the first 0x1A or the file's end, ending after a short block; in the
// extended layout each block's data bytes along the chain, ending at a 0x1A,
// a short block, a link of 0 or above the counter, or after as many blocks
// as the file holds.
void TDBF_Data::ReadMemoBlockPieces(std::uint32_t block, MemoPiece piece, MemoEnd memoEnd) {
    const bool cut = memoEnd == MemoEnd::Cut;
    if (FMemoHandle <= 0) {
        FMemoUnread = true;
        const std::string text = std::to_string(block);
        piece({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return;
    }
    const std::uint32_t counter = MemoCounter();
    std::uint64_t pos = MemoTextAt(block, counter);
    if (pos == 0) return;

    const std::uint64_t maxBlocks = FExtended ? (FileSize(FMemoHandle) + kMemoBlockSize - 1) / kMemoBlockSize : 0;
    std::uint8_t buf[kMemoBlockSize];
    for (std::uint64_t n = 0;; ++n) {
        if (FExtended && n >= maxBlocks) return;
        const std::int64_t got = ReadMemoAt(pos, buf, kMemoBlockSize);
        if (got <= 0) return;
        const std::size_t data = FExtended ? std::min<std::size_t>(static_cast<std::size_t>(got), kMemoDataBytes)
                                           : static_cast<std::size_t>(got);
        const void* end = cut ? std::memchr(buf, kMemoTerminator, data) : nullptr;
        const std::size_t len = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - buf) : data;
        if (len > 0 && !piece({buf, len})) return;
        if (end || got < static_cast<std::int64_t>(kMemoBlockSize)) return;
        if (FExtended) {
            const std::uint32_t link = LoadU32(buf + kMemoLinkOffset);
            if (link == 0 || link > counter) return;
            pos = static_cast<std::uint64_t>(link) * kMemoBlockSize;
        } else {
            pos += kMemoBlockSize;
        }
    }
}

// ---- header fields ------------------------------------------------------------

void TDBF_Data::SetFRecCount(std::uint32_t count) { StoreU32(FHeader + kHdrRecCount, count); }

}  // namespace dbf
