// A dBase table: the .dbf file with its optional .dbt memo file.
//
// The object keeps a copy of the 32-byte header, the field catalogue and a
// one-record buffer, and works on the files through exclusive handles. Texts
// are byte strings, converted between the files and the program as CodePage
// says (a CodePageMode).
//
// Read-ahead: while the table is open read-only, records and memo blocks are
// served from a window of ReadAheadSize bytes over each file (one read call
// per window instead of one per record); every read delivers exactly what a
// read of the file at that position would. Tables open for writing read and
// write the files directly.
//
// File position: between operations the logical .dbf position FPos stands at
// the start of record FRecNo, FHeaderLen + (FRecNo - 1) * FRecLen, computed in
// 64 bits. All reads and writes are positional, at FPos.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "dbf/ByteOrder.h"
#include "dbf/CodePageTable.h"
#include "dbf/DbfFormat.h"
#include "dbf/ReadAheadWindow.h"
#include "dbf/TextCodec.h"
#include "dbf/TDBF_Fields.h"
#include "dbf/TableHeader.h"
#include "platform/File.h"
#include "platform/Variant.h"

namespace dbf {

using ar_buf = std::vector<std::uint8_t>;
using plat::Variant;

inline constexpr std::uint8_t BlankStatus = kBlankStatus;
inline constexpr std::uint8_t DefaultCodePage = kCodePageDosToWin;

// How OpenTable tries to open a table (the RetryPolicy argument; any value
// not listed makes one attempt).
enum RetryPolicy : std::uint8_t {
    kRetryOnce = 0,        // one attempt
    kRetryForever = 1,     // until an attempt succeeds: waits for a table held elsewhere
    kRetryForTime = 2,     // for RetryTime milliseconds
    kRetryCount = 3,       // at most RetryCount attempts
    kRetryCountTimed = 4,  // at most RetryCount attempts, RetryTime milliseconds apart
};

// Whether a memo file that exists but cannot be opened fails the open.
enum class MemoOpen : std::uint8_t {
    Required,  // the open fails and is retried as for the .dbf
    Optional,  // the table opens without it (for the header-only count check)
};

// Told once per OpenTable when an attempt failed and the policy tries again:
// path is the .dbf or .dbt that could not be opened (another program holds
// it, as a rule). One process-wide notifier; an empty one is not called.
using OpenWaitNotifier = std::function<void(const std::string& path)>;
void SetOpenWaitNotifier(OpenWaitNotifier notifier);

// The waits for a file that another program holds (OpenTable's policy 1, the
// count check's size query) pause between attempts through this: it is
// called with the pause's length and returns false to give the wait up, which
// then raises OpenWaitCancelled. The ended hook hears when a wait is over,
// either way. Empty ones sleep and go on. One process-wide pair;
// SetOpenWaitPause returns the pair it replaces.
struct OpenWaitPause {
    std::function<bool(std::uint32_t ms)> pause;
    std::function<void()> ended;
};
OpenWaitPause SetOpenWaitPause(OpenWaitPause pause);

// A wait for a held file given up through OpenWaitPause.
class OpenWaitCancelled : public std::runtime_error {
public:
    explicit OpenWaitCancelled(const std::string& path);
};

// One wait for a held file: the notifier once, then the pauses; the ended
// hook when it goes out of scope after a pause.
class HeldFileWait {
public:
    HeldFileWait() = default;
    ~HeldFileWait();
    HeldFileWait(const HeldFileWait&) = delete;
    HeldFileWait& operator=(const HeldFileWait&) = delete;
    // Pauses before the next attempt; OpenWaitCancelled when given up.
    void Pause(const std::string& path, std::uint32_t ms);
    // The notifier alone (the timed policies, which pause on their own).
    void Tell(const std::string& path);

private:
    bool told_ = false, paused_ = false;
};

// The files of one table (baseName: path without ".dbf"), named by
// plat::PathWithExtension. A check works them out once and hands them to
// each of its opens; a file renamed meanwhile is not looked up again.
struct TablePaths {
    std::string base;
    std::string dbf;
    std::string dbt;
    bool dbtMayExist = true;  // false: no file of the .dbt's name in any case
};
TablePaths PathsOf(const std::string& baseName);

class TDBF_Data {
public:
    // Init, then OpenTable with the same arguments.
    TDBF_Data(const std::string& baseName, const std::string& mode, std::uint8_t retryPolicy,
              bool makeBuffer, bool readFields, MemoOpen memo = MemoOpen::Required);
    TDBF_Data(const TablePaths& paths, const std::string& mode, std::uint8_t retryPolicy,
              bool makeBuffer, bool readFields, MemoOpen memo = MemoOpen::Required);
    // Destroy: releases the buffer, Clear (closes an open table), releases the catalogue.
    virtual ~TDBF_Data();
    TDBF_Data(const TDBF_Data&) = delete;
    TDBF_Data& operator=(const TDBF_Data&) = delete;

    // ---- reading side ---------------------------------------------------
    void Init();
    void Clear();
    // An existing .dbt that cannot be opened fails the attempt like the .dbf
    // (unless memo is Optional); a missing .dbt leaves the table without one.
    bool OpenTable(const std::string& baseName, const std::string& mode, std::uint8_t retryPolicy,
                   bool makeBuffer, bool readFields, MemoOpen memo = MemoOpen::Required);
    // The same with the names already worked out.
    bool OpenTable(const TablePaths& paths, const std::string& mode, std::uint8_t retryPolicy,
                   bool makeBuffer, bool readFields, MemoOpen memo = MemoOpen::Required);
    // Close and WriteHeader raise IoError when a write or the flush fails;
    // the files are released all the same.
    void Close();
    // Releases both files and the buffer without writing a byte.
    void CloseWithoutWriting();
    // After an open: the memo file is as MemoOpen::Required has it, open
    // or not there at all (an open with MemoOpen::Optional may have gone on
    // without a .dbt that exists).
    bool MemoAsRequired() const;
    void WriteHeader(bool stampDate, bool closeFiles);

    void First(bool load);
    void Next(bool load);
    void GoTo(std::uint32_t n);
    bool Eof() const { return FRecNo > FRecCount(); }
    std::uint32_t RecNo() const { return FRecNo; }
    // Buffer must hold at least FRecLen bytes.
    void ReadBuffer(std::uint8_t* buffer, bool stay);
    // The record buffer takes the current record's FRecLen stored bytes as
    // read elsewhere (a run of records read ahead), as ReadRecord would have
    // read them; the byte after the record stays as it was.
    void HoldRecord(const std::uint8_t* stored);
    void ReadRecord(bool stay, bool blankDeleted);

    std::uint8_t FieldCount() const { return FFields.Count; }
    std::string FieldName(std::uint8_t index) const { return FieldNameOf(FFields, index); }
    TDBF_Fields GetFields() const { return FFields; }
    Variant GetValue(std::uint8_t index);
    // The text GetValue gives in text mode before the code-page step: the
    // field's bytes as the table stores them (in FTextCodePage).
    std::string GetStoredText(std::uint8_t index);
    Variant GetFieldValue(const TDBF_FieldRec& entry);
    Variant TextToValue(const std::string& text, char fieldType);
    std::string ReadMemo(std::uint32_t block);
    // The bytes ReadMemo(block) returns, handed to piece in order as one or
    // more runs of bytes (none for the empty text) that are valid only during
    // the call; piece returns false to stop. Reads what ReadMemo reads, in
    // the same order, without building the text.
    // With MemoEnd::AtCaller the runs are not cut at the first 0x1A: piece
    // must find it itself and return false there (a caller that screens the
    // bytes anyway spares a second pass over them).
    // piece is referred to, not held (no allocation, one indirect call a
    // run): it must outlive the call, as a lambda in its argument does.
    class MemoPiece {
    public:
        template <class F>
            requires(!std::is_same_v<std::remove_cvref_t<F>, MemoPiece>)
        MemoPiece(F&& f)  // NOLINT(google-explicit-constructor): made from a lambda in place
            : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
              call_([](void* o, std::span<const std::uint8_t> bytes) -> bool {
                  return (*static_cast<std::remove_reference_t<F>*>(o))(bytes);
              }) {}
        bool operator()(std::span<const std::uint8_t> bytes) const { return call_(object_, bytes); }

    private:
        void* object_;
        bool (*call_)(void*, std::span<const std::uint8_t>);
    };
    enum class MemoEnd : std::uint8_t { Cut, AtCaller };
    template <class Piece>
    void ReadMemoPieces(std::uint32_t block, Piece&& piece, MemoEnd end = MemoEnd::Cut) {
        if (FMemoHandle <= 0 || FExtended || !ReadAheadOn()) return ReadMemoBlockPieces(block, MemoPiece(piece), end);
        // The standard layout through the window, here where the call of
        // piece is made inline: the bytes up to the first 0x1A or the end
        // of the file.
        std::uint64_t pos = MemoTextAt(block, MemoCounter());
        if (pos == 0) return;
        FMemoAhead.SetCapacity(ReadAheadSize);
        for (;;) {
            const std::span<const std::uint8_t> bytes = FMemoAhead.View(FMemoHandle, pos);
            if (bytes.empty()) return;
            const void* stop = end == MemoEnd::Cut ? std::memchr(bytes.data(), kMemoTerminator, bytes.size()) : nullptr;
            const std::size_t n = stop ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - bytes.data())
                                       : bytes.size();
            if (n > 0 && !piece(bytes.first(n))) return;
            if (stop) return;
            pos += n;
        }
    }

    // What a reader on another thread needs to read standard memo texts as
    // ReadMemoPieces reads them through the window: the memo file's handle
    // and its block counter, once a memo read has read the counter (it is
    // read once while read-ahead is on; nothing is read here). Handle 0
    // before that and where ReadMemoPieces reads otherwise (no memo file,
    // the extended layout, read-ahead off).
    struct StandardMemoFile {
        plat::FileHandle handle = 0;
        std::uint32_t counter = 0;
    };
    StandardMemoFile StandardMemoSource() const {
        if (FMemoHandle <= 0 || FExtended || !ReadAheadOn() || !FMemoCounterKnown) return {};
        return {FMemoHandle, FMemoCounterValue};
    }
    // The file offset of the text of memo block, given the file's block
    // counter: block 0, and every block while the counter is 0, stand for
    // the block after the counter; 0 for a block above the counter (no text).
    static std::uint64_t MemoTextAt(std::uint32_t block, std::uint32_t counter) {
        if (block > counter) return 0;
        const std::uint64_t first = block == 0 || counter == 0 ? std::uint64_t{counter} + 1 : block;
        return first * kMemoBlockSize;
    }
    // Forgets the memo bytes the window holds: the next memo read reads the
    // file as it is now.
    void DropMemoWindow() { FMemoAhead.Invalidate(); }

    // ---- writing side ---------------------------------------------------
    // A record is written at FPos, which must lie in the file or at its end
    // (an append); a position beyond writes nothing and raises IoError.
    void WriteBuffer(const std::uint8_t* buffer, bool stay);
    void WriteRecord(bool stay, bool markDeleted);
    // Stores text in fresh blocks after everything the .dbt holds (never over
    // a block that a record may reference) and returns its first block; block
    // comes back unchanged when nothing is written.
    std::uint32_t WriteMemo(std::uint32_t block, const std::string& text);
    // The highest block number WriteMemo would return now (0 without a
    // writable memo file); for the width check of narrow memo fields.
    std::uint64_t NextMemoBlock();

    // ---- storing values -------------------------------------------------
    void SetValue(std::uint8_t index, const Variant& value);
    // SetValue of a text given as the bytes to store (in FTextCodePage),
    // without the code-page step. In a C field that holds a 0x00 (its text
    // ends there), the bytes from the 0x00 on stay when the new text is no
    // longer than the old.
    void SetStoredText(std::uint8_t index, const std::string& bytes);
    void SetFieldValue(const Variant& value, const TDBF_FieldRec& field);
    std::string ValueToText(const Variant& value, char fieldType, std::uint16_t width);
    void BlankRecord();

    // ---- header fields ----------------------------------------------------
    // The header's record count, at most kMaxRecCount.
    std::uint32_t FRecCount() const {
        const std::uint32_t count = LoadU32(FHeader + kHdrRecCount);
        return count < kMaxRecCount ? count : kMaxRecCount;
    }
    void SetFRecCount(std::uint32_t count);
    std::uint16_t FHeaderLen() const { return LoadU16(FHeader + kHdrHeaderLen); }
    std::uint16_t FRecLen() const { return LoadU16(FHeader + kHdrRecLen); }

    // The highest record count the object works with. FRecNo (32-bit) reaches
    // FRecCount + 2, and Eof is FRecNo > FRecCount, so a header count above
    // this (only a damaged header holds one) is taken as this.
    static constexpr std::uint32_t kMaxRecCount = 0xFFFFFFFDu;

    // ---- members ----------------------------------------------------------
    std::string FCurField;
    std::uint8_t FCurIndex = kNoField;
    TDBF_Fields FFields;
    bool FWritable = false;
    bool FExtended = false;
    std::uint32_t FRecNo = 0;
    plat::FileHandle FHandle = 0;
    plat::FileHandle FMemoHandle = 0;
    std::uint8_t FHeader[kHeaderSize] = {};
    std::uint8_t FFieldDesc[kDescriptorSize] = {};
    ar_buf FBuffer;
    bool AsText = false;
    std::uint8_t CodePage = DefaultCodePage;
    // The code page of the table's texts, decided by every open that reads
    // the catalogue (DecideCodePage on the header and the first records),
    // which sets CodePage to its mode: 1 for 866, 0 for 1251.
    TableCodePage FTextCodePage = TableCodePage::Dos866;
    std::uint32_t RetryTime = 0;
    std::uint32_t RetryCount = 0;

    // What a read since the open could not deliver, for a verdict on the
    // whole table: a memo reference read while no memo file was open (the
    // block number stood in for its text), and the first record up to
    // FRecCount that a read could not fill (the file ended before it ended;
    // 0 for none).
    bool FMemoUnread = false;
    std::uint32_t FFirstUnread = 0;
    // Why the last attempt at the .dbf failed (None after a success), and
    // why the last open's memo file did not open (None when it did or when
    // there was none to open).
    plat::OpenFailure FTableFailure = plat::OpenFailure::None;
    plat::OpenFailure FMemoFailure = plat::OpenFailure::None;

    std::uint64_t FPos = 0;  // logical position in the .dbf
    std::string FTablePath;  // the .dbf opened last, for error messages
    std::string FMemoPath;   // the .dbt opened last, for error messages

    // The most bytes of a memo text that ReadMemo (and so GetValue) delivers;
    // a longer text is cut there, and the rest of it is not read. 0: whole
    // texts.
    std::size_t MemoTextLimit = 0;

    // Capacity of each read-ahead window in bytes; 0 reads every record and
    // memo block with a read call of its own.
    std::uint32_t ReadAheadSize = static_cast<std::uint32_t>(kDefaultReadAhead);

protected:
    // Extended binary layout (version byte test).
    Variant GetFieldValueExtended(const TDBF_FieldRec& entry);
    void SetFieldValueExtended(const Variant& value, const TDBF_FieldRec& field);

private:
    // The header, the catalogue and the record buffer of a table just opened.
    void ReadOpenedTable(bool makeBuffer, bool readFields);
    // FTextCodePage and CodePage from the header and the C fields of the
    // first records: the got bytes at sample when the caller read them
    // (from the first record on), else read here.
    void DecideTextCodePage(const std::uint8_t* sample, std::size_t got);
    // The bytes of the first records that the decision looks at: whole
    // records within kCodePageSampleBytes.
    std::size_t CodePageSampleBytes() const;
    // Stamps (when asked) and writes the header copy of a writable open table.
    void WriteHeaderBytes(bool stampDate);
    // ReadMemoPieces block by block: without a memo file (the number as its
    // text), in the extended layout and while read-ahead is off.
    void ReadMemoBlockPieces(std::uint32_t block, MemoPiece piece, MemoEnd end);
    // The .dbt block counter (ReadMemoCounter reads it from the file).
    std::uint32_t MemoCounter() { return FMemoCounterKnown && ReadAheadOn() ? FMemoCounterValue : ReadMemoCounter(); }
    std::uint32_t ReadMemoCounter();
    // The first block a new memo text goes to: after the counter and after
    // every block the file holds; counter gets the file's block counter.
    // IoError for a counter far beyond the end of the file.
    std::uint64_t FreshMemoBlock(std::uint32_t& counter);
    std::string ReadStandardMemo(std::uint64_t pos, std::size_t limit);
    bool ReadAheadOn() const { return !FWritable && ReadAheadSize > 0; }
    // Positional reads of the .dbf and the .dbt, through the windows while
    // read-ahead is on; the count of bytes read, 0 for none.
    std::int64_t ReadTableAt(std::uint64_t pos, void* buf, std::int64_t count);
    std::int64_t ReadMemoAt(std::uint64_t pos, void* buf, std::int64_t count);
    // ReadBuffer of record recNo with the count of bytes read; capacity
    // bounds the read. A record up to FRecCount read short is noted.
    std::int64_t ReadRecordBytes(std::uint8_t* buffer, std::size_t capacity, bool stay, std::uint64_t recNo);
    // Forgets what the windows and the memo counter cache hold (after a
    // write, an open, a close); release also lets the buffers go.
    void DropReadAhead(bool release);

    ReadAheadWindow FTableAhead;
    ReadAheadWindow FMemoAhead;
    // The .dbt block counter, read once per read-only open while read-ahead is on.
    bool FMemoCounterKnown = false;
    std::uint32_t FMemoCounterValue = 0;
    // False when the last open's lookup saw no memo file of any case.
    bool FMemoMayExist = true;
};

// A record's bytes as a read leaves them: a status byte that is the
// end-of-file marker becomes BlankStatus.
inline void StatusAsRead(std::uint8_t* record, std::size_t len) {
    if (len > 0 && record[0] == kEofMarker) record[0] = BlankStatus;
}

// Record-count check result.
struct TCountInfo {
    bool Mismatch = false;
    std::uint32_t SizeCount = 0;
    std::uint8_t NumFields = 0;
    std::uint16_t RecLen = 0;
    std::uint16_t HeaderLen = 0;
    std::string BaseName;
    // Whether the file's header can be a table's (judged when the count
    // check could open the file; a file that is not a table is never repaired).
    HeaderVerdict Header;
};
extern TCountInfo CountInfo;
// The table CheckRecordCount works on, while it runs.
extern std::unique_ptr<TDBF_Data> CountTable;

// Compares the header's record count with the file size's; repairs the
// header when repair is set. IoError when the .dbf cannot be measured.
bool CheckRecordCount(const std::string& baseName, bool repair);

// CheckRecordCount(baseName, false) for a scan that follows at once: when the
// counts agree and the check's read-only open holds the .dbf together with
// its .dbt (or there is no .dbt), that open goes to opened instead of being
// closed, as a read-only table with the catalogue read and the record buffer
// made, at record 1; the scan reads it without opening the files again.
// Otherwise opened is empty and the scan opens the table itself.
bool CheckRecordCount(const std::string& baseName, std::unique_ptr<TDBF_Data>& opened);
bool CheckRecordCount(const TablePaths& paths, std::unique_ptr<TDBF_Data>& opened);

// What the repair of CheckRecordCount(baseName, true) did.
enum class CountRepair {
    Written,     // the header holds the count of the file's size
    ReadOnly,    // the table may only be read here: nothing written
    NotWritten,  // the table could not be opened for writing, or changed: nothing written
};
// CheckRecordCount(baseName, true), saying what the repair did.
CountRepair RepairRecordCount(const std::string& baseName);
CountRepair RepairRecordCount(const TablePaths& paths);

}  // namespace dbf
