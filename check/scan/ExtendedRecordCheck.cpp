#include "check/scan/ExtendedRecordCheck.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>

#include "check/ContentRules.h"
#include "check/scan/Vector128.h"
#include "dbf/ByteOrder.h"
#include "dbf/CodePageTable.h"
#include "dbf/DbfFormat.h"
#include "dbf/ExtendedCodec.h"

namespace {

using dbf::kMemoRefSize;

constexpr std::uint32_t kSingleExponent = 0x7F800000u;
// The day numbers of the calendar, as unsigned 32-bit numbers (a negative
// stored day is a large one).
constexpr auto kFirstDay = static_cast<std::uint32_t>(dbf::kFirstDayNumber);
constexpr auto kLastDay = static_cast<std::uint32_t>(dbf::kLastDayNumber);
constexpr std::uint64_t kDoubleExponent = 0x7FF0000000000000ull;

std::uint64_t LoadU64(const std::uint8_t* p) {
    return dbf::LoadU32(p) | static_cast<std::uint64_t>(dbf::LoadU32(p + 4)) << 32;
}

}  // namespace

// The bytes of a text field up to its first 0x00 pass when none of them is
// flagged, or when each flagged one passes after all. With SSE2 the field is
// taken 16 bytes at a time: the flagged bytes and the 0x00 bytes as bit
// masks, the flagged ones before the first 0x00 counting. The loads may
// reach 15 bytes past the field (kSlack).
bool ExtendedRecordCheck::TextPasses(const std::uint8_t* p, std::size_t n) const {
#if DBFCHECK_SSE2
    // Up to 64 bytes: the masks of all pieces first, then one test (the
    // place of the first 0x00 varies from record to record; a branch on it
    // would not be foreseen).
    constexpr std::size_t kMaskBytes = 64;
    for (std::size_t at = 0; at < n; at += kMaskBytes) {
        const std::size_t len = std::min(kMaskBytes, n - at);
        std::uint64_t flagged = 0, nul = 0;
        for (std::size_t k = 0; k < len; k += screen::kPiece) {
            const vec::V16::T x = vec::V16::Load(p + at + k);
            flagged |= std::uint64_t{screen::Flagged(x, screen_)} << k;
            nul |= std::uint64_t{vec::V16::Zeros(x)} << k;
        }
        const std::uint64_t inField = len == kMaskBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << len) - 1;
        nul &= inField;
        const std::uint64_t before = nul ? (nul & (~nul + 1)) - 1 : inField;
        for (std::uint64_t bits = flagged & before; bits; bits &= bits - 1)
            if (!textPass_[p[at + static_cast<std::size_t>(std::countr_zero(bits))]]) return false;
        if (nul) return true;
    }
    return true;
#else
    for (std::size_t i = 0; i < n && p[i] != 0; ++i)
        if (!textPass_[p[i]]) return false;
    return true;
#endif
}

ExtendedRecordCheck::ExtendedRecordCheck(const dbf::TDBF_Fields& fields, std::size_t bufferSize,
                                         std::uint8_t codePage) {
    for (unsigned b = 0; b < 256; ++b) {
        const char c = static_cast<char>(dbf::ReadingTable(codePage)[b]);
        textPass_[b] = CheckText(std::string_view(&c, 1)) == 0;
    }
    screen_ = screen::ScreenFor(textPass_);
    first_ = bufferSize;
    for (std::size_t i = 0; i < fields.Count && i < fields.Items.size(); ++i) {
        const dbf::TDBF_FieldRec& e = fields.Items[i];
        const FieldRule rule = RuleOf(e.FieldType);
        if (rule == FieldRule::None) continue;
        // A field that starts beyond the buffer reads as the empty text, one
        // that is cut short as well unless it is a text; the empty text passes.
        if (e.Offset >= bufferSize || e.Size == 0) continue;
        Field f;
        f.index = i;
        f.offset = e.Offset;
        f.size = std::min<std::size_t>(e.Size, bufferSize - e.Offset);
        const bool whole = f.size == e.Size;
        switch (e.FieldType) {
            case dbf::kTypeChar: f.kind = Kind::Chars; break;
            case dbf::kTypeMemo:
                if (!whole || e.Size != kMemoRefSize) continue;
                f.kind = Kind::Memo;
                break;
            case dbf::kTypeDate:
                if (!whole || e.Size != dbf::kDayNumberSize) continue;
                f.kind = Kind::Date;
                break;
            case dbf::kTypeNumeric:
                if (e.Dec == 0) continue;  // an integer, or the empty text
                if (!whole || !dbf::IsFloatSize(e.Size)) continue;
                // A six-byte real is always a finite number.
                if (e.Size == dbf::kReal48Size) continue;
                f.kind = e.Size == dbf::kSingleSize   ? Kind::Single
                         : e.Size == dbf::kDoubleSize ? Kind::Double
                                                      : Kind::Extended80;
                break;
            case dbf::kTypeLogical: continue;  // "T" or "F", or the empty text
            default: f.kind = Kind::Exact; break;
        }
        fields_.push_back(f);
        switch (f.kind) {
            case Kind::Chars:
                if (DBFCHECK_SSE2 && f.size <= 64)
                    shortTexts_.push_back({f.offset, f.size});
                else
                    texts_.push_back({f.offset, f.size});
                break;
            case Kind::Memo: memos_.push_back(f.offset); break;
            case Kind::Date: dates_.push_back(f.offset); break;
            case Kind::Single: singles_.push_back(f.offset); break;
            case Kind::Double: doubles_.push_back(f.offset); break;
            case Kind::Extended80: extendedReals_.push_back({f.offset, f.size}); break;
            case Kind::Exact: ++exactFields_; break;
        }
        first_ = std::min(first_, f.offset);
        end_ = std::max(end_, f.offset + f.size);
    }
    // The screen of whole records: what each field's check asks of its bytes.
    std::vector<ExtendedScreen::FieldPlace> places;
    for (const Field& f : fields_) {
        using Place = ExtendedScreen::Kind;
        switch (f.kind) {
            case Kind::Chars: places.push_back({Place::Text, f.offset, f.size}); break;
            case Kind::Memo: places.push_back({Place::Zero, f.offset, f.size}); break;
            case Kind::Date: places.push_back({Place::Day, f.offset, f.size}); break;
            case Kind::Single:
            case Kind::Double: places.push_back({Place::FloatHigh, f.offset, f.size}); break;
            case Kind::Extended80: places.push_back({Place::Extended80, f.offset, f.size}); break;
            case Kind::Exact: places.push_back({Place::Always, f.offset, f.size}); break;
        }
    }
    if (bufferSize > 0) records_.Build(places, bufferSize - 1, textPass_, screen_);
}

bool ExtendedRecordCheck::Passes(const std::uint8_t* record) const {
    bool ok = exactFields_ == 0;
#if DBFCHECK_SSE2
    // Texts of up to 64 bytes: no byte before the first 0x00 flagged.
    const screen::sse2::TextBytes text = screen::sse2::Spread(screen_);
    for (const Span& t : shortTexts_) {
        std::uint64_t flagged = 0, nul = 0;
        for (std::size_t k = 0; k < t.size; k += screen::kPiece) {
            const vec::V16::T x = vec::V16::Load(record + t.offset + k);
            flagged |= std::uint64_t{vec::V16::Bits(screen::sse2::FlaggedText(x, text))} << k;
            nul |= std::uint64_t{vec::V16::Zeros(x)} << k;
        }
        const std::uint64_t inField = t.size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << t.size) - 1;
        nul &= inField;
        const std::uint64_t before = nul ? (nul & (~nul + 1)) - 1 : inField;
        ok &= (flagged & before) == 0;
    }
    for (const Span& t : texts_) ok &= TextPasses(record + t.offset, t.size);
#else
    for (const Span& t : texts_) ok &= TextPasses(record + t.offset, t.size);
#endif
    for (std::size_t o : memos_) ok &= dbf::LoadU32(record + o) == 0;
    for (std::size_t o : dates_) ok &= dbf::LoadU32(record + o) - kFirstDay <= kLastDay - kFirstDay;
    for (std::size_t o : singles_) ok &= (dbf::LoadU32(record + o) & kSingleExponent) != kSingleExponent;
    for (std::size_t o : doubles_) ok &= (LoadU64(record + o) & kDoubleExponent) != kDoubleExponent;
    for (const Span& f : extendedReals_) ok &= dbf::IsFiniteFloat(std::span<const std::uint8_t>(record + f.offset, f.size));
    return ok;
}

bool ExtendedRecordCheck::Check(const std::uint8_t* record, std::bitset<256>& exact) const {
    // Most records pass: the fields by kind first, without a branch per
    // field; only a record that does not pass is looked at field by field.
    if (Passes(record)) return false;
    bool any = false;
    for (const Field& f : fields_) {
        const std::uint8_t* p = record + f.offset;
        bool pass = false;
        switch (f.kind) {
            case Kind::Chars: pass = TextPasses(p, f.size); break;
            case Kind::Memo: pass = dbf::LoadU32(p) == 0; break;
            case Kind::Date: {
                const auto day = static_cast<std::int32_t>(dbf::LoadU32(p));
                pass = day >= dbf::kFirstDayNumber && day <= dbf::kLastDayNumber;
                break;
            }
            // Not finite: all exponent bits set.
            case Kind::Single: pass = (dbf::LoadU32(p) & kSingleExponent) != kSingleExponent; break;
            case Kind::Double: pass = (LoadU64(p) & kDoubleExponent) != kDoubleExponent; break;
            case Kind::Extended80: pass = dbf::IsFiniteFloat(std::span<const std::uint8_t>(p, f.size)); break;
            case Kind::Exact: break;
        }
        if (!pass) {
            exact.set(f.index);
            any = true;
        }
    }
    return any;
}
