// The record checker: the content rules per field type and the scan that
// runs them over every record of a table.
//
// The rules work on the text that GetValue delivers in text mode (Windows
// 1251 after the code-page step). Positions are 1-based byte positions in
// that text. Every byte is tested, also in memo texts far longer than 255
// bytes, and the position found is reported as it is (32 bits).
#include "check/RecordChecker.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "check/CheckerUi.h"
#include "check/EntryWorkers.h"
#include "check/scan/ExtendedRecordCheck.h"
#include "check/scan/MemoScreen.h"
#include "check/scan/RunReader.h"
#include "check/scan/StoredRecordCheck.h"
#include "check/scan/RunSettler.h"
#include "dbf/ByteOrder.h"
#include "dbf/CodePageTable.h"
#include "dbf/DbfFormat.h"
#include "dbf/ExtendedCodec.h"
#include "dbf/FieldText.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Text1251.h"
#include "dbf/TDBF_Fields.h"

dars ErrorList;
std::unique_ptr<dbf::TDBF_Data> CheckTable;
CheckerUi* CheckerSeam = nullptr;
CheckerUi* BatchSeam = nullptr;

namespace {

// ---- fixed texts (stored in Windows 1251) -------------------------------------

constexpr const char* kStatusCountCheck = plat::Win1251Str<"проверка количества записей">;
constexpr const char* kAskCountRepair = plat::Win1251Str<"Не соответствие количества строк">;
constexpr const char* kStatusRepairDeclined = plat::Win1251Str<"Отмена исправления">;
constexpr const char* kStatusWaitingForTable = plat::Win1251Str<"Ожидание подключения к БД">;
constexpr const char* kStatusRecordsRead = plat::Win1251Str<"Прочитанно строк">;
constexpr const char* kCountNotRepairedReadOnly = plat::Win1251Str<
    "Таблица доступна только для чтения: количество записей в заголовке не исправлено. Проверка продолжается.">;
constexpr const char* kCountNotRepaired = plat::Win1251Str<
    "Таблица не открылась для записи (занята другой программой): количество записей в заголовке не исправлено. "
    "Проверка продолжается.">;
// What kept a table from a full check; the batch run writes it as a note,
// the window shows it as it stands.
constexpr const char* kNotATable = plat::Win1251Str<"Файл не является таблицей dBase.">;
constexpr const char* kMemoUnreadable = plat::Win1251Str<"Файл примечаний (.dbt) не найден или не читается.">;
constexpr const char* kRecordsUnread = plat::Win1251Str<"Файл таблицы стал короче во время проверки, не прочитаны записи начиная с №">;
// What was wrong with a header that cannot be a table's.
constexpr const char* kShorterThanHeader = plat::Win1251Str<"Длина файла меньше 32 байт заголовка: ">;
constexpr const char* kHeaderLengthTooSmall = plat::Win1251Str<"Длина заголовка меньше 33 байт: ">;
constexpr const char* kRecordLengthZero = plat::Win1251Str<"Длина записи равна 0.">;
constexpr const char* kHeaderBeyondFile = plat::Win1251Str<"Длина заголовка больше длины файла: ">;
constexpr const char* kNoFieldDescriptor = plat::Win1251Str<"Нет описаний полей.">;
constexpr const char* kDescriptorsBeyondHeader = plat::Win1251Str<"Описания полей выходят за длину заголовка: ">;
constexpr const char* kFieldBeyondRecord = plat::Win1251Str<"Поле начинается за концом записи: поле №">;
constexpr const char* kRecordLength = plat::Win1251Str<", длина записи ">;
constexpr const char* kBytes = plat::Win1251Str<" байт">;
constexpr const char* kGreaterThan = " > ";
constexpr const char* kPeriod = ".";

const std::string& TextOf(const plat::Variant& v) {
    // In text mode every value is a text; anything else reads as the empty text.
    static const std::string kEmpty;
    return v.IsText() ? v.Text() : kEmpty;
}

// The bytes of field index in the record buffer that GetValue starts from in
// the standard layout (its text ends at the first 0x00 among them), inside
// the buffer. The field is in the catalogue.
std::string_view StoredFieldBytes(const dbf::TDBF_Data& table, std::uint8_t index) {
    const dbf::TDBF_FieldRec& entry = table.FFields.Items[index];
    const std::size_t offset = entry.Offset, size = table.FBuffer.size();
    const std::size_t avail = offset < size ? std::min<std::size_t>(entry.Len, size - offset) : 0;
    if (avail == 0) return {};
    return {reinterpret_cast<const char*>(table.FBuffer.data() + offset), avail};
}

// GetValue sets the table's FCurField and FCurIndex; the scan leaves them as
// a scan that fetched the text of every checked field would have left them.
void NoteLastField(dbf::TDBF_Data& table, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.FFields.Items.size()) return;
    table.FCurField = dbf::UpperFieldName(table.FFields.Items[static_cast<std::size_t>(index)].Name);
    table.FCurIndex = static_cast<std::uint8_t>(index);
}

}  // namespace

namespace {

// Records are read in runs (RunReader) and checked there.
constexpr std::size_t kSlack = RecordScreen::kSlack;  // readable bytes after a run: vector loads may reach past a record
// The runs are read on the scan's own thread from a quarter of a run's
// records suspect (or, unscreened, faulty) on, or from a sixteenth that the
// field checks pass with nothing more to do: the scan's only work on those is
// their bytes' trip from a worker's cache, which then costs it more than
// reading and screening the run itself. (A suspect that needs a memo text or
// makes an entry costs the scan far more than that trip.) Where the workers
// settle the suspects (RunSettler), only those they cannot settle
// count: the others never come to this thread.
constexpr std::size_t kScanThreadShare = 4;
constexpr std::size_t kScanThreadPassedShare = 16;
// A run is screened on this thread while fewer than this share of the last
// run's records were suspects (or, unscreened, faulty): from there on the
// screen finds more than it saves, and the records go to the exact checks.
constexpr std::size_t kScreenedShare = 4;
static_assert(kSlack >= ExtendedRecordCheck::kSlack);
static_assert(RunReader::kSlack >= kSlack);

// Whole records of the table inside its .dbf as it is now, at most the
// header's count.
std::uint32_t WholeRecords(const dbf::TDBF_Data& table) {
    const std::int64_t size = plat::FileSizeOf(table.FHandle);
    const std::uint64_t headerLen = table.FHeaderLen(), recLen = table.FRecLen();
    if (size <= 0 || recLen == 0 || static_cast<std::uint64_t>(size) < headerLen) return 0;
    const std::uint64_t n = (static_cast<std::uint64_t>(size) - headerLen) / recLen;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, table.FRecCount()));
}

}  // namespace

bool CheckerUi::WaitStep(std::uint32_t ms) {
    plat::SleepMs(ms);
    return true;
}

// In text mode the fields are checked on their stored bytes: in the standard
// layout by StoredRecordCheck, where only memo texts are fetched with
// GetValue; in the extended layout by ExtendedRecordCheck, where GetValue
// gives the text of a field only when its stored value may fail. The texts of
// all fields are built only for the entries of faulty records, as GetValue
// builds them.
//
// The records that lie whole inside the file are checked in runs read
// straight from the file (RunReader), in place where the checked bytes lie
// inside the record, else in a copy of the record as the record buffer would
// hold it. A record that needs GetValue is put into the record buffer first.
// The records after them (a short last record, a header count beyond the
// file's end) and a table that changes under the scan go on record by record
// through Next, from the state that Next would have left.
namespace {

// One scan of ScanTable: the table's rules and checks, the entry being
// built, and the steps of the scan over the runs and record by record.
class TableScan {
public:
    TableScan(dbf::TDBF_Data& table, CheckerUi* ui, bool firstFaultOnly, bool stopAtUnread);
    void Run();

private:
    void Note(std::uint8_t i, std::uint32_t pos);
    bool MemoPiece(std::span<const std::uint8_t> bytes);
    std::uint32_t StoredMemoFault(std::uint8_t i);
    std::optional<std::uint32_t> ExtendedMemoFault(std::uint8_t i);
    void FetchTexts();
    void AddEntry(const std::uint8_t* record);
    void ShowRead(std::uint32_t first, std::size_t count, std::size_t& read);
    void AppendChecked(EntryWorkers::Run& run);
    bool ScanRuns();
    void ScanRecords();
    bool StatusShown();
    bool MemoBytesHeld(std::uint64_t needs);

    dbf::TDBF_Data& table_;
    CheckerUi* const ui_;
    const bool firstFaultOnly_, stopAtUnread_;
    const std::uint8_t n_;
    const dbf::TDBF_Fields fields_;
    std::vector<FieldRule> rules_;
    std::vector<std::uint8_t> decs_;
    int lastRuleField_ = -1;
    std::shared_ptr<StoredRecordCheck> stored_;
    std::optional<ExtendedRecordCheck> extended_;
    std::optional<CellList::Arena> kept_;  // the entries' cells as their records' stored bytes
    std::vector<std::uint32_t> errPos_;
    std::bitset<256> faulty_, memoFields_;
    CellList::Builder cells_;
    const std::string recordsRead_ = kStatusRecordsRead;
    int lastField_ = -1;
    bool stopped_ = false;
    // The text rule on a standard-layout memo text (StoredMemoFault): the
    // bytes before the piece at hand, and the fault found.
    std::uint64_t memoBefore_ = 0;
    std::uint32_t memoFault_ = 0;
    // Where 0x1A fails the text, the memo's bytes come uncut and the first
    // byte that fails is either the terminator (the text ends before it,
    // passing) or the fault.
    using MemoEnd = dbf::TDBF_Data::MemoEnd;
    MemoEnd memoEnd_ = MemoEnd::Cut;
    std::string converted_;  // an extended-layout memo piece, converted
    // The cells of an entry whose texts are not stored bytes (memo fields):
    // fetched with GetValue and kept as the scan read them.
    std::vector<std::uint8_t> otherCells_;
    std::vector<plat::Variant> otherValues_;
    std::vector<std::string_view> others_;
    const std::size_t recLen_;
    // The statuses shown and the memo file's size when last looked at: a
    // status may change the files (another program), and memo bytes held
    // from before then are read again.
    std::uint64_t statusesSeen_ = 0;
    std::int64_t memoSize_ = -1, memoSizeAtStart_ = -1;
    bool memoChanged_ = false;  // its size since the start
};

TableScan::TableScan(dbf::TDBF_Data& table, CheckerUi* ui, bool firstFaultOnly, bool stopAtUnread)
    : table_(table),
      ui_(ui),
      firstFaultOnly_(firstFaultOnly),
      stopAtUnread_(stopAtUnread),
      n_(table.FieldCount()),
      fields_(table.GetFields()),
      rules_(n_),
      decs_(n_),
      errPos_(n_, 0),
      recLen_(table.FRecLen()) {
    for (std::uint8_t i = 0; i < n_; ++i) {
        const dbf::TDBF_FieldRec f = dbf::FieldInfo(fields_, i);
        rules_[i] = RuleOf(f.FieldType);
        decs_[i] = f.Dec;
        if (rules_[i] != FieldRule::None) lastRuleField_ = i;
    }
    const bool textMode = table_.AsText && !table_.FBuffer.empty();
    if (textMode && !table_.FExtended) {
        stored_ = std::make_shared<StoredRecordCheck>(fields_, table_.FBuffer.size(), table_.CodePage);
        // Where worker threads are allowed, one backs the entries' pages ahead.
        kept_.emplace(stored_, n_, stored_->StoredTextBegin(), stored_->StoredTextEnd(), RunWorkers() > 0);
    }
    if (textMode && table_.FExtended) extended_.emplace(fields_, table_.FBuffer.size(), table_.CodePage);
    memoEnd_ = stored_ && stored_->MemoTerminatorFails() ? MemoEnd::AtCaller : MemoEnd::Cut;
    if (kept_)
        for (std::uint8_t j = 0; j < n_; ++j)
            if (!stored_->HasStoredText(j)) otherCells_.push_back(j);
}

void TableScan::Note(std::uint8_t i, std::uint32_t pos) {
    if (pos == 0) return;
    faulty_.set(i);
    errPos_[i] = pos;
}

// Whether a status was shown since the last call; where the memo file's
// size has changed since, the memo bytes the window holds are read again.
bool TableScan::StatusShown() {
    if (!ui_ || ui_->RecordStatusesShown() == statusesSeen_) return false;
    statusesSeen_ = ui_->RecordStatusesShown();
    if (table_.FMemoHandle > 0) {
        const std::int64_t size = plat::FileSizeOf(table_.FMemoHandle);
        if (size != memoSize_) table_.DropMemoWindow();
        memoSize_ = size;
    }
    return true;
}

// Whether memo texts settled on a worker's thread, read from the memo
// file's bytes up to needs, stand as read now: while the file keeps the size
// it had when the scan began. From a change of its size on (another program
// cut it, or wrote to it) the scan reads every memo text itself, as the file
// then is.
bool TableScan::MemoBytesHeld(std::uint64_t needs) {
    if (needs == 0) return true;
    if (needs == RunReader::kUnsettled || table_.FMemoHandle <= 0 || memoChanged_) return false;
    const std::int64_t size = plat::FileSizeOf(table_.FMemoHandle);
    memoChanged_ = size != memoSizeAtStart_;
    return !memoChanged_ && size >= 0 && static_cast<std::uint64_t>(size) >= needs;
}

// The text rule on memo field i of the record in the record buffer, on
// the memo's stored bytes as the memo file gives them, without building
// the text (GetValue's steps; the arena keeps the memo's text for an
// entry).
bool TableScan::MemoPiece(std::span<const std::uint8_t> bytes) {
    const std::size_t k = stored_->MemoFirstFault(bytes.data(), bytes.size());
    if (k < bytes.size()) {
        if (memoEnd_ == MemoEnd::AtCaller && bytes[k] == dbf::kMemoTerminator) return false;
        memoFault_ = PositionOf(static_cast<std::size_t>(memoBefore_ + k));
        return false;
    }
    memoBefore_ += bytes.size();
    return true;
}

std::uint32_t TableScan::StoredMemoFault(std::uint8_t i) {
    const std::string_view field = StoredFieldBytes(table_, i);
    const dbf::MemoReference reference = dbf::ReadMemoReference(field);
    if (reference.blank) return stored_->MemoTextFault(field.substr(0, reference.textLen));
    memoBefore_ = 0;
    memoFault_ = 0;
    table_.ReadMemoPieces(
        reference.block, [this](std::span<const std::uint8_t> bytes) { return MemoPiece(bytes); }, memoEnd_);
    return memoFault_;
}

// The text rule on an extended-layout memo field of the record in the
// record buffer, as GetValue's text would meet it (converted, trimmed),
// on the chain's pieces as they are read: the chain is read no further
// than its verdict needs and never held whole. Nothing for a field that
// is no memo reference of the layout.
std::optional<std::uint32_t> TableScan::ExtendedMemoFault(std::uint8_t i) {
    const dbf::TDBF_FieldRec& f = fields_.Items[i];
    if (rules_[i] != FieldRule::Text || f.FieldType != dbf::kTypeMemo || f.Size != dbf::kMemoRefSize ||
        std::size_t{f.Offset} + dbf::kMemoRefSize > table_.FBuffer.size())
        return std::nullopt;
    const std::uint32_t block = dbf::LoadU32(table_.FBuffer.data() + f.Offset);
    if (block == 0) return 0u;  // no memo: the empty text
    TrimmedTextRule rule(dbf::IsTrimmedByte, ScreenedTextFault);
    table_.ReadMemoPieces(block, [&](std::span<const std::uint8_t> bytes) {
        converted_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        dbf::ConvertRead(converted_, table_.CodePage);
        return rule.Feed(converted_);
    });
    return rule.Fault();
}

// The fields of the record in the record buffer that need GetValue.
void TableScan::FetchTexts() {
    if (stored_) {
        for (std::uint8_t i = 0; i < n_; ++i)
            if (memoFields_.test(i)) Note(i, StoredMemoFault(i));
    } else {
        for (std::uint8_t i = 0; i < n_; ++i) {
            if (!memoFields_.test(i)) continue;
            const std::optional<std::uint32_t> memo = ExtendedMemoFault(i);
            Note(i, memo ? *memo : ScreenedRule(rules_[i], TextOf(table_.GetValue(i)), decs_[i]));
        }
    }
    memoFields_.reset();
}

// The entry of the faulty record in the record buffer; record holds the
// record buffer's bytes, or the same bytes where the stored texts lie.
void TableScan::AddEntry(const std::uint8_t* record) {
    // The entry's memo texts are kept in part only (kKeptMemoText).
    struct MemoLimit {
        dbf::TDBF_Data& t;
        std::size_t before;
        ~MemoLimit() { t.MemoTextLimit = before; }
    } memoLimit{table_, table_.MemoTextLimit};
    table_.MemoTextLimit = kKeptMemoText;
    rars& entry = ErrorList.emplace_back();
    entry.RecNum = table_.RecNo();
    if (kept_) {
        others_.clear();
        if (!otherCells_.empty()) {
            otherValues_.clear();
            for (std::uint8_t j : otherCells_) otherValues_.push_back(table_.GetValue(j));
            for (const plat::Variant& v : otherValues_) others_.push_back(TextOf(v));
        }
        entry.Cells = kept_->Add(record, faulty_, errPos_.data(), others_);
    } else {
        cells_.Start();
        for (std::uint8_t j = 0; j < n_; ++j)
            cells_.Add(TextOf(table_.GetValue(j)), faulty_.test(j) ? errPos_[j] : 0);
        entry.Cells = cells_.Finish();
    }
    faulty_.reset();
    lastField_ = n_ - 1;
    if (firstFaultOnly_) stopped_ = true;
}

void TableScan::Run() {
    // However the scan ends, the last record read is shown.
    struct LastStatus {
        CheckerUi* ui;
        const std::string& prefix;
        ~LastStatus() {
            if (!ui) return;
            try {
                ui->RecordsDone(prefix);
            } catch (...) {  // a status that cannot be shown must not hide why the scan ended
            }
        }
    } lastStatus{ui_, recordsRead_};

    table_.First(true);
    if (table_.FMemoHandle > 0) memoSize_ = memoSizeAtStart_ = plat::FileSizeOf(table_.FMemoHandle);
    if (ScanRuns()) return;
    ScanRecords();
}

// The next run of runs; before an error of its read comes through, the
// runs before it are taken back (takeAllBack), as a scan that checked
// them itself would have made their entries.
template <class TakeAllBack>
bool NextRun(RunReader& runs, RunReader::Run& run, TakeAllBack& takeAllBack) {
    try {
        return runs.Next(run);
    } catch (...) {
        takeAllBack();
        throw;
    }
}

// The status of each record of a run read (count records from first), as
// the loop of ScanRuns shows them, the table on the record shown; the
// records that show no status at once. The records done are counted in read,
// also when a status fails.
void TableScan::ShowRead(std::uint32_t first, std::size_t count, std::size_t& read) {
    read = 0;
    if (!ui_) {
        read = count;
        return;
    }
    while (read < count) {
        const std::size_t skip = std::min<std::size_t>(count - read, ui_->RecordsBeforeStatus());
        if (skip > 0) {
            ui_->SkipRecords(static_cast<std::uint32_t>(skip), first + static_cast<std::uint32_t>(read + skip - 1));
            read += skip;
            continue;
        }
        const std::uint32_t recNo = first + static_cast<std::uint32_t>(read);
        table_.GoTo(recNo);
        ui_->RecordRead(recNo, recordsRead_);
        ++read;
    }
}

// The entries of a run the entry workers checked, as the loop of ScanRuns
// makes them for an unscreened run of raw entries.
void TableScan::AppendChecked(EntryWorkers::Run& run) {
    for (EntryWorkers::Entry& e : run.entries) {
        rars& entry = ErrorList.emplace_back();
        entry.RecNum = run.first + e.index;
        entry.Cells = std::move(e.cells);
    }
    if (run.error) {
        table_.GoTo(run.first + run.errorAt);
        ErrorList.emplace_back().RecNum = table_.RecNo();  // as AddEntry leaves it when its cells fail
        std::rethrow_exception(run.error);
    }
    const bool lastFaulty = !run.entries.empty() && run.entries.back().index + 1 == run.count;
    lastField_ = lastFaulty ? n_ - 1 : lastRuleField_;
}

// The records that lie whole inside the file, in runs; true when the scan
// stopped at its first entry.
bool TableScan::ScanRuns() {
    const std::uint32_t whole = (stored_ || extended_) && recLen_ > 0 && table_.FBuffer.size() == recLen_ + 1
                                    ? WholeRecords(table_)
                                    : 0;
    if (whole == 0) return false;
    // In place when the bytes checked lie inside the record after the
    // status byte: the record buffer differs from the file's record only
    // in the status byte (an end marker there reads as a blank status)
    // and the one byte after the record.
    std::size_t firstByte = 0, endByte = table_.FBuffer.size();
    if (extended_) {
        firstByte = extended_->FirstByte();
        endByte = extended_->EndByte();
    } else if (stored_) {
        firstByte = stored_->FirstByte();
        endByte = stored_->EndByte();
    }
    const bool inPlace = firstByte >= 1 && endByte <= recLen_;
    // The byte after the record as the buffer holds it, and room for vector loads.
    std::vector<std::uint8_t> copy(table_.FBuffer);
    copy.resize(copy.size() + kSlack);
    auto asBuffer = [&](const std::uint8_t* rec, std::uint8_t* out) {
        std::memcpy(out, rec, recLen_);
        dbf::StatusAsRead(out, recLen_);
    };
    // An entry of stored texts alone is kept straight from the run where
    // they lie inside the record after the status byte. (A scan that stops
    // at its first entry leaves that record in the record buffer.)
    const bool rawEntries = kept_ && otherCells_.empty() && !firstFaultOnly_ && stored_->StoredTextBegin() >= 1 &&
                            stored_->StoredTextEnd() <= recLen_;
    const bool screens = inPlace && ((stored_ && stored_->Screens()) || (extended_ && extended_->Screens()));
    const StoredRecordCheck* const screenOf = stored_.get();
    const ExtendedRecordCheck* const extendedOf = extended_ ? &*extended_ : nullptr;
    auto screen = [screenOf, extendedOf](const std::uint8_t* bytes, std::size_t count,
                                         std::vector<std::uint32_t>& out) {
        if (screenOf)
            screenOf->Suspects(bytes, count, out);
        else
            extendedOf->Suspects(bytes, count, out);
    };
    // Workers read and screen the runs ahead of this thread where the
    // screen runs; the screen only passes records that pass every rule,
    // so its suspects serve whatever the run holds. In the standard layout
    // they settle the suspects too, memo texts included once this thread
    // has read the memo file's counter (RunSettler): the scan then
    // sees only those left.
    RunReader::MakeSettle makeSettle;
    if (screens && stored_)
        makeSettle = [this] {
            auto settler = std::make_shared<RunSettler>(*stored_, fields_, recLen_, table_.StandardMemoSource(),
                                                            memoEnd_);
            return RunReader::Settle([settler](const std::uint8_t* bytes, std::size_t count,
                                               const std::vector<std::uint32_t>& suspects,
                                               std::vector<std::uint32_t>& out) {
                return settler->Settle(bytes, count, suspects, out);
            });
        };
    // Where the memo file is many times the records' size, its texts are
    // most of the work: the workers take fewer runs at a time, so that they
    // share it out.
    std::size_t piecesPerRun = RunReader::kPieces;
    if (stored_ && table_.FMemoHandle > 0 && !otherCells_.empty()) {
        const std::int64_t memoBytes = plat::FileSizeOf(table_.FMemoHandle);
        const std::uint64_t recordBytes = std::uint64_t{whole} * recLen_;
        if (memoBytes > 0 && recordBytes > 0)
            piecesPerRun = RunReader::kPieces / (1 + static_cast<std::uint64_t>(memoBytes) / recordBytes);
    }
    RunReader runs(table_.FHandle, table_.FHeaderLen(), recLen_, 1, whole, stored_ ? stored_->ScreenGroup() : 1,
                   screens ? RunWorkers() : 0, screens ? RunReader::Screen(screen) : RunReader::Screen(),
                   std::move(makeSettle), piecesPerRun);
    const bool settling = runs.Settles();
    // Where most records are faulty the screen passes few and only costs
    // time: a run after one where a quarter or more were suspects (or,
    // unscreened, faulty) goes without it.
    bool screenNext = screens;
    // Where the scan looks at the bytes of many records of a run
    // (kScanThreadShare), bytes that a worker read reach it slowly
    // through the caches: the runs are then read on this thread.
    bool scanThread = false;
    // Such runs go through the screen's flagged bytes where it gives
    // them: only the fields that hold one need the field checks.
    const bool flagsBytes = screens && stored_ && stored_->FlagsBytes();
    std::vector<RecordScreen::Flag> flags;
    std::vector<std::uint32_t> own;
    std::uint32_t done = 0;
    // Runs the screen would not serve go to the entry workers where they
    // may check them (their entries are then made off this thread); their
    // statuses are shown as they are read, their entries come back in
    // order, and a run of this thread's own waits for them.
    std::optional<EntryWorkers> entryWorkers;
    const bool toWorkers = rawEntries && inPlace && RunWorkers() > 0;
    auto takeBack = [&] {
        EntryWorkers::Run& checked = entryWorkers->Oldest();
        AppendChecked(checked);
        if (screens) screenNext = kScreenedShare * checked.entries.size() < checked.count;
        entryWorkers->Drop();
    };
    auto takeAllBack = [&] {
        while (entryWorkers && entryWorkers->Pending() > 0) takeBack();
    };
    RunReader::Run run;
    while (!stopped_ && NextRun(runs, run, takeAllBack)) {
        const std::uint32_t first = run.first;
        const std::uint8_t* const bytes = run.bytes;
        const std::size_t count = run.count;
        own.clear();
        const bool screened = run.suspects || screenNext;
        if (toWorkers && !screened) {
            if (!entryWorkers)
                entryWorkers.emplace(*stored_, stored_, n_, stored_->StoredTextBegin(), stored_->StoredTextEnd(),
                                     recLen_, RunWorkers());
            while (entryWorkers->Full()) takeBack();
            // The statuses as the run is read; where one fails, the records
            // before it are checked and their entries made first.
            std::size_t read = 0;
            try {
                ShowRead(first, count, read);
            } catch (...) {
                if (read > 0) entryWorkers->Hand(first, bytes, read);
                takeAllBack();
                throw;
            }
            entryWorkers->Hand(first, bytes, count);
            done = first + static_cast<std::uint32_t>(count) - 1;
            continue;
        }
        takeAllBack();
        if (screened && !run.suspects) screen(bytes, count, own);
        // The suspects a worker left where the memo bytes it read are still
        // in the file, else the screen's.
        const std::vector<std::uint32_t>* list = run.suspects ? run.suspects : &own;
        const bool settledHere = run.settled && MemoBytesHeld(run.settledNeeds);
        if (settledHere) list = run.settled;
        // Memo texts settled on a worker's thread are read again when they
        // may be: the settled suspects are given up for the screen's.
        const bool memoSettled = settledHere && run.settledNeeds != 0;
        const bool flagged = !screened && flagsBytes;
        flags.clear();
        if (flagged) stored_->FlaggedBytes(bytes, count, flags);
        std::size_t nextFlag = 0;
        std::size_t faultyRecords = 0;
        std::size_t passedSuspects = 0;  // that the field checks pass with nothing more to do
        std::size_t memoPassed = 0;      // that pass with their memo texts
        std::size_t nextSuspect = 0;
        for (std::size_t k = 0; k < count && !stopped_; ++k) {
            const std::uint32_t recNo = first + static_cast<std::uint32_t>(k);
            const std::uint8_t* raw = bytes + k * recLen_;
            if (ui_) {
                // The table on the record whose status is shown; a faulty
                // record is gone to below, the end of the runs after them.
                if (ui_->RecordsBeforeStatus() == 0) table_.GoTo(recNo);
                ui_->RecordRead(recNo, recordsRead_);
                if (StatusShown() && memoSettled && list == run.settled && !MemoBytesHeld(run.settledNeeds)) {
                    list = run.suspects;
                    nextSuspect = static_cast<std::size_t>(
                        std::lower_bound(list->begin(), list->end(), static_cast<std::uint32_t>(k)) - list->begin());
                }
            }
            const std::vector<std::uint32_t>& suspects = *list;
            if (screened) {
                // A record the screen passes passes every rule.
                if (nextSuspect == suspects.size() || suspects[nextSuspect] != k) {
                    lastField_ = lastRuleField_;
                    if (nextSuspect == suspects.size()) {  // the rest of the run passes
                        if (!ui_) break;
                        // Its records up to the next one shown at once.
                        const std::size_t skip =
                            std::min<std::size_t>(count - 1 - k, ui_->RecordsBeforeStatus());
                        ui_->SkipRecords(static_cast<std::uint32_t>(skip), recNo + static_cast<std::uint32_t>(skip));
                        k += skip;
                    }
                    continue;
                }
                ++nextSuspect;
            }
            const std::size_t firstFlag = nextFlag;
            if (flagged) {
                while (nextFlag < flags.size() && flags[nextFlag].record == k) ++nextFlag;
                if (nextFlag == firstFlag) {  // no byte flagged: passes every rule
                    lastField_ = lastRuleField_;
                    continue;
                }
            }
            const std::uint8_t* rec = raw;
            if (!inPlace) {
                asBuffer(raw, copy.data());
                rec = copy.data();
            }
            bool any = flagged ? stored_->CheckFlagged(rec, flags.data() + firstFlag, flags.data() + nextFlag,
                                                      errPos_.data(), faulty_, memoFields_)
                       : stored_ ? stored_->Check(rec, errPos_.data(), faulty_, memoFields_)
                                : extended_->Check(rec, memoFields_);
            lastField_ = lastRuleField_;
            if (!any && memoFields_.none()) {
                passedSuspects += screened;
                continue;
            }
            ++faultyRecords;
            table_.GoTo(recNo);
            if (rawEntries && memoFields_.none()) {
                AddEntry(raw);
                continue;
            }
            // GetValue reads the record buffer.
            table_.HoldRecord(raw);
            if (memoFields_.any()) FetchTexts();
            if (faulty_.any())
                AddEntry(table_.FBuffer.data());
            else
                ++memoPassed;
        }
        if (screens) {
            const std::size_t heavy = screened ? list->size() : faultyRecords;
            screenNext = kScreenedShare * heavy < count;
            // Where the workers settle suspects, only those they cannot
            // settle weigh: the rest never reach this thread from them.
            std::size_t weight = heavy;
            if (settling) {
                const bool memoSettles = table_.StandardMemoSource().handle > 0;
                weight -= std::min(weight, passedSuspects + (memoSettles ? memoPassed : 0));
            }
            // Back to the workers only below half those shares, so that a
            // share about one does not swing the choice from run to run.
            // An unscreened run's faulty records tell nothing of its
            // suspects: it only ever turns the choice to this thread.
            const std::size_t scale = scanThread ? 2 : 1;
            const bool dense = scale * kScanThreadShare * weight >= count ||
                               (!settling && scale * kScanThreadPassedShare * passedSuspects >= count);
            if (screened || dense) scanThread = dense;
            runs.PreferScanThread(scanThread);
        }
        done = first + static_cast<std::uint32_t>(count) - 1;
    }
    takeAllBack();
    runs.Finish();  // no read once the runs are done with
    if (stopped_) {
        NoteLastField(table_, lastField_);
        return true;
    }
    if (done > 0) {
        // The state after record done: on it, loaded; then on as Next goes.
        table_.GoTo(done);
        table_.HoldRecord(run.bytes + (run.count - 1) * recLen_);
        table_.Next(true);
    }
    return false;
}

// The records after the runs, record by record.
void TableScan::ScanRecords() {
    std::vector<std::uint8_t> padded;
    while (!table_.Eof()) {
        if (stopAtUnread_ && table_.FFirstUnread != 0) break;
        if (ui_) {
            ui_->RecordRead(table_.RecNo(), recordsRead_);
            StatusShown();
        }
        if (stored_) {
            stored_->Check(table_.FBuffer.data(), errPos_.data(), faulty_, memoFields_);
            if (memoFields_.any()) FetchTexts();
        } else if (extended_) {
            // The check's vector loads may reach past the record buffer.
            padded.assign(table_.FBuffer.begin(), table_.FBuffer.end());
            padded.resize(padded.size() + kSlack);
            if (extended_->Check(padded.data(), memoFields_)) FetchTexts();
        } else {
            // A field without a rule always passes; its text is needed only
            // for the entry of a faulty record.
            for (std::uint8_t i = 0; i < n_; ++i)
                if (rules_[i] != FieldRule::None) Note(i, ScreenedRule(rules_[i], TextOf(table_.GetValue(i)), decs_[i]));
        }
        lastField_ = lastRuleField_;
        if (faulty_.any()) {
            AddEntry(table_.FBuffer.data());
            if (stopped_) break;
        }
        table_.Next(true);
    }
    NoteLastField(table_, lastField_);
}

}  // namespace

void ScanTable(dbf::TDBF_Data& table, CheckerUi* ui, bool firstFaultOnly, bool stopAtUnread) {
    TableScan(table, ui, firstFaultOnly, stopAtUnread).Run();
}

namespace {

// In the window, a wait for a table that another program holds shows the
// waiting status and goes in the window's steps, which the operator can end.
class WaitThroughUi {
public:
    explicit WaitThroughUi(CheckerUi& ui) : ui_(ui) {
        before_ = dbf::SetOpenWaitPause({[this](std::uint32_t ms) {
                                             if (!waiting_) {
                                                 waiting_ = true;
                                                 ui_.ShowStatus(plat::Variant(kStatusWaitingForTable), std::string());
                                             }
                                             return ui_.WaitStep(ms);
                                         },
                                         [this] {
                                             waiting_ = false;
                                             ui_.WaitEnded();
                                         }});
    }
    ~WaitThroughUi() { dbf::SetOpenWaitPause(std::move(before_)); }
    WaitThroughUi(const WaitThroughUi&) = delete;
    WaitThroughUi& operator=(const WaitThroughUi&) = delete;

private:
    CheckerUi& ui_;
    dbf::OpenWaitPause before_;
    bool waiting_ = false;
};

std::string HeaderFaultText(const dbf::HeaderVerdict& v) {
    using dbf::HeaderFault;
    const std::string value = std::to_string(v.value), limit = std::to_string(v.limit);
    switch (v.fault) {
        case HeaderFault::None: return {};
        case HeaderFault::ShorterThanHeader: return kShorterThanHeader + value + kBytes + kPeriod;
        case HeaderFault::HeaderLengthTooSmall: return kHeaderLengthTooSmall + value + kBytes + kPeriod;
        case HeaderFault::RecordLengthZero: return kRecordLengthZero;
        case HeaderFault::HeaderBeyondFile: return kHeaderBeyondFile + value + kGreaterThan + limit + kBytes + kPeriod;
        case HeaderFault::NoFieldDescriptor: return kNoFieldDescriptor;
        case HeaderFault::DescriptorsBeyondHeader: return kDescriptorsBeyondHeader + value + kBytes + kPeriod;
        case HeaderFault::FieldBeyondRecord: return kFieldBeyondRecord + value + kRecordLength + limit + kBytes + kPeriod;
    }
    return {};
}

TestResult NotATable(const dbf::HeaderVerdict& v) {
    return {Unchecked::NotATable, std::string(kNotATable) + " " + HeaderFaultText(v)};
}

// The verdict of a scanned table beyond its error list.
TestResult AfterScan(const dbf::TDBF_Data& table) {
    if (table.FFirstUnread != 0) return {Unchecked::RecordsUnread, kRecordsUnread + std::to_string(table.FFirstUnread) + kPeriod};
    if (table.FMemoUnread) return {Unchecked::MemoUnreadable, kMemoUnreadable};
    return {};
}

}  // namespace

TestResult TestTable(const std::string& baseName, bool interactive) {
    // Interactive mode without a window to ask behaves as if the operator
    // declined: the table is never changed without consent.
    CheckerUi* ui = interactive ? CheckerSeam : BatchSeam;
    if (ui) ui->ShowStatus(plat::Variant(kStatusCountCheck), std::string());
    std::optional<WaitThroughUi> waitInWindow;
    if (interactive && ui) waitInWindow.emplace(*ui);

    // The table's files are named once for the count check, the repair and the scan.
    const dbf::TablePaths paths = dbf::PathsOf(baseName);
    // The count check's open goes on to the scan when it can (see below).
    std::unique_ptr<dbf::TDBF_Data> opened;
    const bool mismatch = dbf::CheckRecordCount(paths, opened);
    // A file that is not a table is neither repaired nor scanned.
    if (!dbf::CountInfo.Header) {
        return NotATable(dbf::CountInfo.Header);
    }
    if (mismatch) {
        if (!interactive) return {Unchecked::None, {}, true};
        if (!ui || !ui->AskYesNo(kAskCountRepair)) {
            if (ui) {
                ui->ShowStatus(plat::Variant(kStatusRepairDeclined), std::string());
                ui->SetStartEnabled(false);
            }
            return {};
        }
        // A table that cannot be written is still tested; the operator is told.
        switch (dbf::RepairRecordCount(paths)) {
            case dbf::CountRepair::Written: break;
            case dbf::CountRepair::ReadOnly: ui->Warn(kCountNotRepairedReadOnly); break;
            case dbf::CountRepair::NotWritten: ui->Warn(kCountNotRepaired); break;
        }
    }

    if (ui) ui->ShowStatus(plat::Variant(kStatusWaitingForTable), std::string());
    // An object left from an earlier run is let go without writing.
    if (CheckTable) CheckTable->CloseWithoutWriting();
    // The count check's read-only open, still holding the files, is the open
    // the scan would make; without it (the count check could not open the
    // table, or went on without a .dbt held elsewhere, or a repair came
    // between) the scan opens the table itself, waiting while another
    // program holds it.
    const bool openedByCount = opened != nullptr;
    CheckTable = opened ? std::move(opened)
                        : std::make_unique<dbf::TDBF_Data>(paths, "r", dbf::kRetryForever, true, true);
    dbf::TDBF_Data* const table = CheckTable.get();
    // The wait ends only for a .dbf that went or can no longer be read: the
    // open's error, as the size query would have raised it. Nothing read is
    // nothing tested.
    if (table->FHandle <= 0) {
        const std::string path = table->FTablePath;
        const plat::OpenFailure why = table->FTableFailure;
        CheckTable.reset();
        plat::ThrowIoError(path, plat::IoAction::Open,
                           why == plat::OpenFailure::NotAFile ? plat::IoReason::Of(plat::IoReason::Source::NotAFile)
                           : plat::FileExists(path)           ? plat::IoReason::Errno(EACCES)
                                                              : plat::IoReason::Errno(ENOENT));
    }
    table->AsText = true;
    ErrorList.clear();

    // However the scan ends, the table is closed (a read-only close writes
    // nothing); in batch mode it is released, in interactive mode it stays
    // in CheckTable for the window.
    auto finish = [&] {
        table->Close();
        if (!interactive) CheckTable.reset();
    };
    TestResult result;
    try {
        // Where the count check could not open the file, its header is
        // judged on the scan's open.
        if (!openedByCount) {
            if (const dbf::HeaderVerdict header = dbf::CheckTableHeader(table->FHandle); !header) {
                ErrorList.clear();
                result = NotATable(header);
            }
        }
        // The batch run asks only whether ErrorList is empty.
        if (result.unchecked == Unchecked::None) {
            ScanTable(*table, ui, !interactive, true);
            result = AfterScan(*table);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}
