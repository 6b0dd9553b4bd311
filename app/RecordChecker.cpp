// The record checker: the content rules per field type and the scan that
// runs them over every record of a table.
//
// The rules work on the text that GetValue delivers in text mode (Windows
// 1251 after the code-page step). Positions are 1-based byte positions in
// that text. Every byte is tested, also in memo texts far longer than 255
// bytes, and the position found is reported as it is (32 bits).
#include "app/RecordChecker.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define DBFCHECK_SSE2 1
#else
#define DBFCHECK_SSE2 0
#endif

#include "app/BatchRun.h"
#include "app/CheckerUi.h"
#include "app/StoredRecordCheck.h"
#include "dbf/TDBF_Fields.h"

dars ErrorList;
dbf::TDBF_Data* CheckTable = nullptr;
CheckerUi* CheckerSeam = nullptr;
CheckerUi* BatchSeam = nullptr;

namespace {

// ---- fixed texts (Windows 1251) --------------------------------------------

// "проверка количества записей"
constexpr const char* kStatusCountCheck =
    "\xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xE0 "
    "\xE7\xE0\xEF\xE8\xF1\xE5\xE9";
// "Не соответствие количества строк"
constexpr const char* kAskCountRepair =
    "\xCD\xE5 \xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 "
    "\xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xE0 \xF1\xF2\xF0\xEE\xEA";
// "Отмена исправления"
constexpr const char* kStatusRepairDeclined =
    "\xCE\xF2\xEC\xE5\xED\xE0 \xE8\xF1\xEF\xF0\xE0\xE2\xEB\xE5\xED\xE8\xFF";
// "Ожидание подключения к БД"
constexpr const char* kStatusWaitingForTable =
    "\xCE\xE6\xE8\xE4\xE0\xED\xE8\xE5 \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF \xEA \xC1\xC4";
// "Прочитанно строк"
constexpr const char* kStatusRecordsRead = "\xCF\xF0\xEE\xF7\xE8\xF2\xE0\xED\xED\xEE \xF1\xF2\xF0\xEE\xEA";
// "  В базе данных несоответствие количества строк."
constexpr const char* kNoteCountMismatch =
    "  \xC2 \xE1\xE0\xE7\xE5 \xE4\xE0\xED\xED\xFB\xF5 "
    "\xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 "
    "\xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xE0 \xF1\xF2\xF0\xEE\xEA.";
// "  Его полная проверка не может быть произведена."
constexpr const char* kNoteNoFullTest =
    "  \xC5\xE3\xEE \xEF\xEE\xEB\xED\xE0\xFF \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 "
    "\xED\xE5 \xEC\xEE\xE6\xE5\xF2 \xE1\xFB\xF2\xFC "
    "\xEF\xF0\xEE\xE8\xE7\xE2\xE5\xE4\xE5\xED\xE0.";

constexpr const char* kLineEnd = "\r\n";

// ---- byte classes ---------------------------------------------------------------

// Bytes a character or memo text may hold, in Windows 1251: tab, LF, CR,
// printable ASCII, Ё (A8), ё (B8), № (B9) and the letters А..я (C0..FF).
constexpr std::array<bool, 256> MakeTextBytes() {
    std::array<bool, 256> t{};
    t[0x09] = t[0x0A] = t[0x0D] = true;
    for (int b = 0x20; b <= 0x7E; ++b) t[b] = true;
    t[0xA8] = t[0xB8] = t[0xB9] = true;
    for (int b = 0xC0; b <= 0xFF; ++b) t[b] = true;
    return t;
}
constexpr std::array<bool, 256> kTextBytes = MakeTextBytes();

// First bytes a logical field may start with.
constexpr std::array<bool, 256> MakeLogicalBytes() {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("FNTYfnty")) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kLogicalBytes = MakeLogicalBytes();

enum class NumClass : std::uint8_t { Other, Space, Minus, Point, Digit };
constexpr std::array<NumClass, 256> MakeNumClasses() {
    std::array<NumClass, 256> t{};
    t[' '] = NumClass::Space;
    t['-'] = NumClass::Minus;
    t['.'] = NumClass::Point;
    for (int b = '0'; b <= '9'; ++b) t[b] = NumClass::Digit;
    return t;
}
constexpr std::array<NumClass, 256> kNumClasses = MakeNumClasses();

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr std::size_t kDateWidth = 8;

// A 1-based position as the 32-bit ErrPos; a position that does not fit
// (a text of more than 4 GiB) is reported as the largest one, still non-zero.
std::uint32_t Position(std::size_t index0) {
    constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
    return index0 >= kMax ? static_cast<std::uint32_t>(kMax) : static_cast<std::uint32_t>(index0 + 1);
}

// With SSE2, 16 bytes at a time are first tested against a wider set that
// holds every failing byte (up to 0x1F but tab, line feed and carriage
// return; 0x7F; 0x80 to 0xBF); only a piece with such a byte is looked at
// byte by byte.
std::uint32_t TextRule(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
#if DBFCHECK_SSE2
    constexpr std::size_t kPiece = 16;
    const __m128i lowLast = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8(0x09), lf = _mm_set1_epi8(0x0A),
                  cr = _mm_set1_epi8(0x0D), del = _mm_set1_epi8(0x7F), high = _mm_set1_epi8(static_cast<char>(0x80)),
                  highSpan = _mm_set1_epi8(0x3F);
    auto atMost = [](__m128i x, __m128i limit) { return _mm_cmpeq_epi8(_mm_min_epu8(x, limit), x); };
    for (; i + kPiece <= n; i += kPiece) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i lineBytes = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, lf)),
                                               _mm_cmpeq_epi8(x, cr));
        const __m128i control = _mm_andnot_si128(lineBytes, atMost(x, lowLast));
        const __m128i suspect = _mm_or_si128(_mm_or_si128(control, _mm_cmpeq_epi8(x, del)),
                                             atMost(_mm_sub_epi8(x, high), highSpan));
        if (_mm_movemask_epi8(suspect) == 0) continue;
        for (std::size_t k = i; k < i + kPiece; ++k)
            if (!kTextBytes[p[k]]) return Position(k);
    }
#endif
    for (; i < n; ++i)
        if (!kTextBytes[p[i]]) return Position(i);
    return 0;
}

std::uint32_t DateRule(std::string_view text) {
    if (text.empty() || text == std::string_view("        ")) return 0;
    for (std::size_t i = 0; i < kDateWidth; ++i)
        if (i >= text.size() || !IsDigit(static_cast<unsigned char>(text[i]))) return Position(i);
    return 0;
}

std::uint32_t LogicalRule(std::string_view text) {
    if (text.empty()) return 0;
    return kLogicalBytes[static_cast<unsigned char>(text[0])] ? 0 : 1;
}

std::uint32_t NumericRule(std::string_view text, std::uint8_t dec) {
    // The one place a point may stand: followed by exactly dec bytes. For a
    // text shorter than dec there is none.
    const std::size_t pointAt = text.size() >= dec ? text.size() - dec : 0;  // 1-based, 0 = none
    bool digit = false, minus = false, point = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0, n = text.size(); i < n; ++i) {
        switch (kNumClasses[p[i]]) {
        case NumClass::Space:
            if (digit) return Position(i);
            break;
        case NumClass::Minus:
            if (digit || minus) return Position(i);
            minus = true;
            break;
        case NumClass::Point:
            if (!digit || point || i + 1 != pointAt) return Position(i);
            point = true;
            break;
        case NumClass::Digit:
            digit = true;
            break;
        case NumClass::Other:
            return Position(i);
        }
    }
    return 0;
}

std::uint32_t RunRule(FieldRule rule, std::string_view text, std::uint8_t dec) {
    switch (rule) {
    case FieldRule::Text: return TextRule(text);
    case FieldRule::Date: return DateRule(text);
    case FieldRule::Logical: return LogicalRule(text);
    case FieldRule::Numeric: return NumericRule(text, dec);
    case FieldRule::None: break;
    }
    return 0;
}

const std::string& TextOf(const plat::Variant& v) {
    // In text mode every value is a text; anything else reads as the empty text.
    static const std::string kEmpty;
    return v.IsText() ? v.Text() : kEmpty;
}

// A memo field's text as GetValue gives it without the code-page step (the
// table's CodePage is 0 for the call): the memo's bytes as stored.
plat::Variant StoredMemoText(dbf::TDBF_Data& table, std::uint8_t index) {
    struct CodePageBack {
        dbf::TDBF_Data& t;
        std::uint8_t codePage;
        ~CodePageBack() { t.CodePage = codePage; }
    } back{table, table.CodePage};
    table.CodePage = 0;
    return table.GetValue(index);
}

// GetValue sets the table's FCurField and FCurIndex; the scan leaves them as
// a scan that fetched the text of every checked field would have left them.
void NoteLastField(dbf::TDBF_Data& table, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.FFields.Items.size()) return;
    table.FCurField = table.FFields.Items[static_cast<std::size_t>(index)].Name;
    for (char& c : table.FCurField)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    table.FCurIndex = static_cast<std::uint8_t>(index);
}

}  // namespace

// In the standard layout in text mode the fields are checked on their stored
// bytes (StoredRecordCheck); only memo texts are fetched with GetValue. The
// texts of all fields are built only for the entries of faulty records, as
// GetValue builds them. The extended layout goes through GetValue for every
// field.
void ScanTable(dbf::TDBF_Data& table, CheckerUi* ui, bool firstFaultOnly) {
    const std::uint8_t n = table.FieldCount();
    const dbf::TDBF_Fields fields = table.GetFields();
    std::vector<FieldRule> rules(n);
    std::vector<std::uint8_t> decs(n);
    int lastRuleField = -1;
    for (std::uint8_t i = 0; i < n; ++i) {
        const dbf::TDBF_FieldRec f = dbf::FieldInfo(fields, i);
        rules[i] = RuleOf(f.FieldType);
        decs[i] = f.Dec;
        if (rules[i] != FieldRule::None) lastRuleField = i;
    }
    std::optional<StoredRecordCheck> stored;
    if (!table.FExtended && table.AsText && !table.FBuffer.empty())
        stored.emplace(fields, table.FBuffer.size(), table.CodePage);

    std::vector<std::uint32_t> errPos(n, 0);
    std::bitset<256> faulty, memoFields;
    CellList::Builder cells;
    const std::string recordsRead = kStatusRecordsRead;
    int lastField = -1;

    table.First(true);
    while (!table.Eof()) {
        if (ui) ui->ShowStatus(plat::Variant::FromInt(table.RecNo()), recordsRead);
        bool any = false;
        auto note = [&](std::uint8_t i, std::uint32_t pos) {
            if (pos == 0) return;
            faulty.set(i);
            errPos[i] = pos;
            any = true;
        };
        if (stored) {
            any = stored->Check(table.FBuffer.data(), errPos.data(), faulty, memoFields);
            if (memoFields.any()) {
                for (std::uint8_t i = 0; i < n; ++i)
                    if (memoFields.test(i)) note(i, stored->MemoTextFault(TextOf(StoredMemoText(table, i))));
                memoFields.reset();
            }
        } else {
            // A field without a rule always passes; its text is needed only
            // for the entry of a faulty record.
            for (std::uint8_t i = 0; i < n; ++i)
                if (rules[i] != FieldRule::None) note(i, RunRule(rules[i], TextOf(table.GetValue(i)), decs[i]));
        }
        lastField = lastRuleField;
        if (any) {
            rars& entry = ErrorList.emplace_back();
            entry.RecNum = table.RecNo();
            entry.ErrFields = faulty;
            cells.Start();
            for (std::uint8_t j = 0; j < n; ++j) {
                const std::uint32_t pos = faulty.test(j) ? errPos[j] : 0;
                if (stored && stored->HasStoredText(j)) {
                    stored->AddStoredText(table.FBuffer.data(), j, pos, cells);
                } else {
                    cells.Add(TextOf(table.GetValue(j)), pos);
                }
            }
            entry.Cells = cells.Finish();
            faulty.reset();
            lastField = n - 1;
            if (firstFaultOnly) break;
        }
        table.Next(true);
    }
    NoteLastField(table, lastField);
}

namespace {

void WriteCountNotes() {
    if (!ResultFile) return;  // no batch run open: nothing to write to
    ResultFile->Write(std::string(kNoteCountMismatch) + kLineEnd);
    ResultFile->Write(std::string(kNoteNoFullTest) + kLineEnd);
    ResultFile->Write(kLineEnd);
}

}  // namespace

std::uint32_t CheckText(std::string_view text) { return TextRule(text); }
std::uint32_t CheckDate(std::string_view text) { return DateRule(text); }
std::uint32_t CheckLogical(std::string_view text) { return LogicalRule(text); }
std::uint32_t CheckNumeric(std::string_view text, std::uint8_t dec) { return NumericRule(text, dec); }

FieldRule RuleOf(char fieldType) {
    switch (fieldType) {
    case 'C':
    case 'M': return FieldRule::Text;
    case 'D': return FieldRule::Date;
    case 'L': return FieldRule::Logical;
    case 'N': return FieldRule::Numeric;
    default: return FieldRule::None;
    }
}

void TestTable(const std::string& baseName, bool interactive) {
    // Interactive mode without a window to ask behaves as if the operator
    // declined: the table is never changed without consent.
    CheckerUi* ui = interactive ? CheckerSeam : BatchSeam;
    if (ui) ui->ShowStatus(plat::Variant(kStatusCountCheck), std::string());

    if (dbf::CheckRecordCount(baseName, false)) {
        if (!interactive) {
            WriteCountNotes();
            return;
        }
        if (!ui || !ui->AskYesNo(kAskCountRepair)) {
            if (ui) {
                ui->ShowStatus(plat::Variant(kStatusRepairDeclined), std::string());
                ui->SetStartEnabled(false);
            }
            return;
        }
        dbf::CheckRecordCount(baseName, true);
    }

    if (ui) ui->ShowStatus(plat::Variant(kStatusWaitingForTable), std::string());
    auto table = std::make_unique<dbf::TDBF_Data>(baseName, "r", dbf::kRetryForever, true, true);
    CheckTable = table.get();
    table->AsText = true;
    ErrorList.clear();

    // However the scan ends, the table is closed (a read-only close writes
    // nothing); in batch mode it is released, in interactive mode it stays
    // in CheckTable for the window.
    auto finish = [&] {
        table->Close();
        if (interactive) {
            table.release();
        } else {
            CheckTable = nullptr;  // the object goes with table
        }
    };
    try {
        // The batch run asks only whether ErrorList is empty.
        ScanTable(*table, ui, !interactive);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
