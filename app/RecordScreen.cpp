#include "app/RecordScreen.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string_view>

#include "app/Isa.h"


namespace {

constexpr std::size_t kDateWidth = 8;
constexpr std::uint8_t kCaseBit = 0x20;  // 'F' | 0x20 == 'f'
constexpr std::size_t kWide = 32;

std::atomic<bool> wideAllowed{true};
std::atomic<bool> classesAllowed{true};

using isa::HasAvx2;
using isa::HasSsse3;

}  // namespace

void RecordScreen::AllowWide(bool allow) { wideAllowed = allow; }
void RecordScreen::AllowClasses(bool allow) { classesAllowed = allow; }

// The numeric rule passes a field of n bytes without 0x00 when every byte is
// a space, '-', '.' or digit and
//   a) no space or '-' follows a digit or '.';
//   b) every '-' is followed by a digit of the field;
//   c) a '.' stands only at its one place (n - dec) and follows a digit.
// Then no space or '-' comes after a digit (the first of them after it would
// follow a digit or '.'), there is one '-' at most (the byte after the first
// is a digit), and the point has its digit before it and its dec bytes after
// it, which are digits. Texts that pass otherwise (spaces between a '-' and
// the digits) go to the field checks, which decide. A D field of 8 bytes
// passes when its bytes are digits or spaces and no digit and space stand
// side by side (all digits, or 8 spaces).
namespace {

template <class Set>
void MarkFields(const std::vector<RecordScreen::FieldPlace>& fields, Set set) {
    using Kind = RecordScreen::Kind;
    for (const RecordScreen::FieldPlace& f : fields) {
        for (std::size_t k = 0; k < f.len; ++k) {
            const std::size_t at = f.offset + k;
            switch (f.kind) {
                case Kind::Text: set(0, at); break;
                case Kind::Memo: set(9, at); break;
                case Kind::Logical:
                    if (k == 0) set(8, at);
                    break;
                case Kind::Numeric:
                    set(1, at);
                    if (k > 0) set(2, at);
                    if (k + 1 == f.len) set(3, at);
                    if (f.len > f.dec && k + 1 == f.len - f.dec && k > 0) set(4, at);
                    break;
                case Kind::Date:
                    if (k >= kDateWidth) break;
                    if (f.len == kDateWidth) {
                        set(5, at);
                        if (k > 0) set(6, at);
                    } else if (f.len > kDateWidth) {
                        set(7, at);
                    } else {
                        set(10, at);  // too short for 8 digits: the field checks decide
                    }
                    break;
            }
        }
    }
}

}  // namespace

bool RecordScreen::Build(const std::vector<FieldPlace>& fields, std::size_t recLen, screen::TextScreen text,
                         const std::array<bool, 256>& logicalPass) {
    ready_ = wideReady_ = false;
    blocks_.clear();
    wide_.clear();
#if DBFCHECK_SSE2
    static_assert(kText == 0 && kNumber == 1 && kNumberNext == 2 && kNumberLast == 3 && kPointOk == 4 &&
                  kDate8 == 5 && kDateNext == 6 && kDigits == 7 && kLogical == 8 && kMemoBlank == 9 &&
                  kAlways == 10);
    for (unsigned b = 1; b < 256; ++b) {
        const unsigned low = b | kCaseBit;
        const bool vectorPass = low == 'f' || low == 'n' || low == 't' || low == 'y';
        if (logicalPass[b] != vectorPass) return false;
    }
    if (recLen == 0) return false;
    for (const FieldPlace& f : fields)
        if (f.offset < 1 || f.offset + f.len > recLen) return false;
    recLen_ = recLen;
    text_ = text;
    blocks_.resize((recLen + screen::kPiece - 1) / screen::kPiece);
    MarkFields(fields, [&](unsigned m, std::size_t at) {
        Block& b = blocks_[at / screen::kPiece];
        b.mask[m][at % screen::kPiece] = 0xFF;
        b.kinds |= 1u << m;
    });
    ready_ = true;
    BuildWide(fields);
#else
    (void)fields;
    (void)recLen;
    (void)text;
    (void)logicalPass;
#endif
    return ready_;
}

namespace {

// Classes of the 32-byte form, bits of the byte that the two nibble tables
// give (each class a rectangle: a set of high nibbles times a set of low
// nibbles). The pair code of a byte (bits 0-1) is 0 for a digit, 1 for a
// space, 2 for '-', 3 for '.' (any other byte fails kNumberByte wherever a
// pair rule applies, so its code does not matter); with the code of the
// byte before in bits 2-3 the class is the index of the pair table (whose
// lookup ignores bits 4-6 and gives 0 for bit 7).
enum WideClass : std::uint8_t {
    kCode0 = 0x01,        // ' ' or '.'
    kCode1 = 0x02,        // '-' or '.'
    kDigitByte = 0x10,    // '0'..'9'
    kLogicalA = 0x20,     // F N f n
    kLogicalB = 0x40,     // T Y t y
    kLogicalZero = 0x80,  // 0x00
};
constexpr std::uint8_t kNumberByte = kCode0 | kCode1 | kDigitByte;  // ' ', '-', '.' or a digit
constexpr std::uint8_t kLogicalByte = kLogicalA | kLogicalB | kLogicalZero;
enum PairCode : unsigned { kCodeDigit, kCodeSpace, kCodeMinus, kCodePoint };

// Rules of the pair table (bits of its entries, each set where the pair
// fails the rule) on (code of the byte before, code of the byte).
enum PairRule : std::uint8_t {
    kRuleNumberNext = 0x01,  // no space or '-' after a digit or '.', a digit after '-'
    kRuleNoPoint = 0x02,     // no '.'
    kRulePointAfterDigit = 0x04,
    kRuleNoMinus = 0x08,
    kRuleDateNext = 0x10,    // no digit and space side by side
    kRuleDateByte = 0x20,    // a digit or a space
    kRuleDigit = 0x40,
    kRuleSpace = 0x80,
};

// What a vector of a group holds: bytes with a rule on their classes or
// pairs, bytes of a C field; kinds ORed.
enum VectorKind : std::uint8_t { kVectorFree = 0, kVectorText = 1, kVectorRules = 2, kVectorAll = 3 };
constexpr unsigned kVectorMixed = 4;  // a loop over vectors of different kinds
constexpr std::size_t kWideVectorBytes = 4 * kWide;  // the masks of a vector, as RecordScreen::WideVector
std::uint8_t PairFails(unsigned before, unsigned code) {
    const bool digitOrPoint = before == kCodeDigit || before == kCodePoint;
    const bool spaceOrMinus = code == kCodeSpace || code == kCodeMinus;
    std::uint8_t fails = 0;
    if ((digitOrPoint && spaceOrMinus) || (before == kCodeMinus && code != kCodeDigit)) fails |= kRuleNumberNext;
    if (code == kCodePoint) fails |= kRuleNoPoint;
    if (code == kCodePoint && before != kCodeDigit) fails |= kRulePointAfterDigit;
    if (code == kCodeMinus) fails |= kRuleNoMinus;
    if ((before == kCodeDigit && code == kCodeSpace) || (before == kCodeSpace && code == kCodeDigit))
        fails |= kRuleDateNext;
    if (code != kCodeDigit && code != kCodeSpace) fails |= kRuleDateByte;
    if (code != kCodeDigit) fails |= kRuleDigit;
    if (code != kCodeSpace) fails |= kRuleSpace;
    return fails;
}

// Adds the set of bytes in (a rectangle of nibbles) as the class bit of the
// two tables; false when the set is not a rectangle.
template <class In>
bool AddRectangle(std::array<std::uint8_t, 16>& low, std::array<std::uint8_t, 16>& high, std::uint8_t bit, In in) {
    unsigned lows = 0, highs = 0;
    for (unsigned b = 0; b < 256; ++b)
        if (in(b)) {
            lows |= 1u << (b & 0x0F);
            highs |= 1u << (b >> 4);
        }
    for (unsigned b = 0; b < 256; ++b)
        if (in(b) != (((lows >> (b & 0x0F)) & 1u) != 0 && ((highs >> (b >> 4)) & 1u) != 0)) return false;
    for (unsigned k = 0; k < 16; ++k) {
        if ((lows >> k) & 1u) low[k] |= bit;
        if ((highs >> k) & 1u) high[k] |= bit;
    }
    return true;
}

// A set of bytes as classes of two nibble tables, one class bit per pattern
// of low nibbles that rows of high nibbles share: a byte b is in the set
// when low[b & 0x0F] & high[b >> 4] is not 0. False (the tables left as
// they were) when the set needs more than eight patterns.
template <class In>
bool RowClasses(In in, std::array<std::uint8_t, 16>& low, std::array<std::uint8_t, 16>& high) {
    std::array<std::uint8_t, 16> l{}, h{};
    std::vector<unsigned> patterns;
    for (unsigned row = 0; row < 16; ++row) {
        unsigned pattern = 0;
        for (unsigned k = 0; k < 16; ++k)
            if (in(row << 4 | k)) pattern |= 1u << k;
        if (pattern == 0) continue;
        auto at = std::find(patterns.begin(), patterns.end(), pattern);
        if (at == patterns.end()) {
            if (patterns.size() == 8) return false;
            at = patterns.insert(patterns.end(), pattern);
        }
        const auto bit = static_cast<std::uint8_t>(1u << (at - patterns.begin()));
        h[row] |= bit;
        for (unsigned k = 0; k < 16; ++k)
            if ((pattern >> k) & 1u) l[k] |= bit;
    }
    low = l;
    high = h;
    return true;
}

// The bytes the record screen flags in a C field.
bool TextFlags(unsigned b, const screen::TextScreen& t) {
    const auto inSpan = [b](std::uint8_t first, std::uint8_t span) {
        return static_cast<std::uint8_t>(b - first) <= span;
    };
    return b <= screen::kLowLast || b == screen::kDel || inSpan(t.highFirst, t.highSpan) ||
           inSpan(t.high2First, t.high2Span);
}

}  // namespace

void RecordScreen::BuildWide(const std::vector<FieldPlace>& fields) {
    if (!HasAvx2() && !HasSsse3()) return;
    ClassTables t;
    auto is = [](std::string_view set) {  // bytes of a literal, which outlives the lambda
        return [set](unsigned b) { return b != 0 && set.find(static_cast<char>(b)) != std::string_view::npos; };
    };
    const auto digit = [](unsigned b) { return b >= '0' && b <= '9'; };
    bool rectangles = AddRectangle(t.low, t.high, kCode0, is(" .")) &&
                      AddRectangle(t.low, t.high, kCode1, is("-.")) &&
                      AddRectangle(t.low, t.high, kDigitByte, digit) &&
                      AddRectangle(t.low, t.high, kLogicalA, is("FNfn")) &&
                      AddRectangle(t.low, t.high, kLogicalB, is("TYty")) &&
                      AddRectangle(t.low, t.high, kLogicalZero, [](unsigned b) { return b == 0; });
    // The flagged text bytes; more than a byte of classes: the 16-byte
    // form of the masks only.
    if (!rectangles || !RowClasses([&](unsigned b) { return TextFlags(b, text_); }, t.textLow, t.textHigh)) return;
    for (unsigned before = 0; before < 4; ++before)
        for (unsigned code = 0; code < 4; ++code) t.pair[before << 2 | code] = PairFails(before, code);
    tables_ = t;

    const screen::Group group = screen::GroupOf(recLen_, kWide);
    groupRecords_ = group.records;
    groupBytes_ = group.bytes;
    const std::size_t span = (groupRecords_ * recLen_ + kWide - 1) / kWide * kWide;
    std::vector<unsigned> kinds(span, 0);
    for (std::size_t r = 0; r < groupRecords_; ++r)
        MarkFields(fields, [&](unsigned m, std::size_t at) { kinds[r * recLen_ + at] |= 1u << m; });
    wide_.assign(span / kWide, WideVector{});
    for (std::size_t at = 0; at < span; ++at) {
        WideVector& v = wide_[at / kWide];
        const std::size_t k = at % kWide;
        const unsigned m = kinds[at];
        auto has = [m](Mask kind) { return (m >> kind) & 1u; };
        std::uint8_t rules = 0;
        if (has(kNumber)) rules |= has(kPointOk) ? kRulePointAfterDigit : kRuleNoPoint;
        if (has(kNumberNext)) rules |= kRuleNumberNext;
        if (has(kNumberLast)) rules |= kRuleNoMinus;
        if (has(kDate8)) rules |= kRuleDateByte;
        if (has(kDateNext)) rules |= kRuleDateNext;
        if (has(kDigits)) rules |= kRuleDigit;
        if (has(kMemoBlank)) rules |= kRuleSpace;
        const bool number = has(kNumber) || has(kDate8) || has(kDigits) || has(kMemoBlank);
        // A byte no class passes (a number byte and a logical one at once
        // too) always fails: pass 0, expect 0.
        if (has(kAlways) || (number && has(kLogical))) {
            v.pass[k] = 0;
            v.expect[k] = 0;
        } else if (number) {
            v.pass[k] = kNumberByte;
        } else if (has(kLogical)) {
            v.pass[k] = kLogicalByte;
        } else {
            v.expect[k] = 0xFF;  // never equals class & 0
        }
        v.pairs[k] = rules;
        if (has(kText)) v.text[k] = 0xFF;
    }
    wideKinds_.assign(wide_.size(), kVectorFree);
    for (std::size_t at = 0; at < span; ++at) {
        const WideVector& v = wide_[at / kWide];
        const std::size_t k = at % kWide;
        std::uint8_t& kind = wideKinds_[at / kWide];
        if (v.text[k] != 0) kind |= kVectorText;
        if (v.pass[k] != 0 || v.expect[k] != 0xFF || v.pairs[k] != 0) kind |= kVectorRules;
    }
    wideReady_ = true;
}

RecordScreen::Form RecordScreen::FormInUse() const {
    if (!wideReady_) return Form::Masks16;
    if (wideAllowed && HasAvx2()) return Form::Classes32;
    if (classesAllowed && HasSsse3()) return Form::Classes16;
    return Form::Masks16;
}

std::size_t RecordScreen::GroupRecords() const { return FormInUse() == Form::Masks16 ? 1 : groupRecords_; }

void RecordScreen::Suspects(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint32_t>& out) const {
    std::size_t done = 0;
    const Form form = FormInUse();
    if (form != Form::Masks16) {
        const std::size_t groups = count / groupRecords_;
        if (form == Form::Classes32) {
            SuspectsWide(bytes, groups, out);
        } else {
            SuspectsClasses16(bytes, groups, out);
        }
        done = groups * groupRecords_;
    }
    SuspectsNarrow(bytes, done, count - done, out);
}

void RecordScreen::FlaggedBytes(const std::uint8_t* bytes, std::size_t count, std::vector<Flag>& out) const {
    std::size_t done = 0;
    if (FlagsBytes()) {
        const std::size_t groups = count / groupRecords_;
        FlaggedWide(bytes, groups, out);
        done = groups * groupRecords_;
    }
    for (std::size_t r = done; r < count; ++r) out.push_back({static_cast<std::uint32_t>(r), kWholeRecord});
}

void RecordScreen::SuspectsNarrow(const std::uint8_t* bytes, std::size_t first, std::size_t count,
                                  std::vector<std::uint32_t>& out) const {
#if DBFCHECK_SSE2
    using screen::Load;
    const __m128i zero = _mm_setzero_si128();
    const __m128i c0 = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), space = _mm_set1_epi8(' '),
                  minus = _mm_set1_epi8('-'), point = _mm_set1_epi8('.'), caseBit = _mm_set1_epi8(kCaseBit),
                  lf = _mm_set1_epi8('f'), ln = _mm_set1_epi8('n'), lt = _mm_set1_epi8('t'), ly = _mm_set1_epi8('y');
    // Text: 0 where a byte is flagged (bytes up to 0x1F, 0x7F, the two spans).
    const __m128i lowLast = _mm_set1_epi8(screen::kLowLast), del = _mm_set1_epi8(screen::kDel),
                  h1 = _mm_set1_epi8(static_cast<char>(text_.highFirst)),
                  s1 = _mm_set1_epi8(static_cast<char>(text_.highSpan)),
                  h2 = _mm_set1_epi8(static_cast<char>(text_.high2First)),
                  s2 = _mm_set1_epi8(static_cast<char>(text_.high2Span));
    auto digit = [&](__m128i x) { return screen::AtMost(_mm_sub_epi8(x, c0), nine); };
    constexpr unsigned kNumberKinds = 1u << kNumber, kDateKinds = (1u << kDate8) | (1u << kDigits);
    for (std::size_t r = first; r < first + count; ++r) {
        const std::uint8_t* rec = bytes + r * recLen_;
        __m128i bad = zero;
        for (std::size_t k = 0; k < blocks_.size(); ++k) {
            const Block& b = blocks_[k];
            auto mask = [&](Mask m) { return Load(b.mask[m].data()); };
            const std::uint8_t* p = rec + k * screen::kPiece;
            const __m128i x = Load(p);
            if (b.kinds & (1u << kText)) {
                const __m128i z = _mm_min_epu8(
                    _mm_min_epu8(_mm_subs_epu8(x, lowLast), _mm_xor_si128(x, del)),
                    _mm_min_epu8(_mm_subs_epu8(_mm_sub_epi8(x, h1), s1), _mm_subs_epu8(_mm_sub_epi8(x, h2), s2)));
                bad = _mm_or_si128(bad, _mm_and_si128(mask(kText), _mm_cmpeq_epi8(z, zero)));
            }
            if (b.kinds & (kNumberKinds | kDateKinds)) {
                const __m128i prev = Load(p - 1);
                const __m128i d = digit(x), s = _mm_cmpeq_epi8(x, space), pd = digit(prev);
                if (b.kinds & kNumberKinds) {
                    const __m128i m = _mm_cmpeq_epi8(x, minus), pt = _mm_cmpeq_epi8(x, point);
                    const __m128i ppt = _mm_cmpeq_epi8(prev, point), pm = _mm_cmpeq_epi8(prev, minus);
                    const __m128i known = _mm_or_si128(_mm_or_si128(d, s), _mm_or_si128(m, pt));
                    const __m128i afterDigit = _mm_and_si128(_mm_or_si128(pd, ppt), _mm_or_si128(s, m));
                    const __m128i afterMinus = _mm_andnot_si128(d, pm);
                    __m128i n = _mm_andnot_si128(known, mask(kNumber));
                    n = _mm_or_si128(n, _mm_and_si128(mask(kNumberNext), _mm_or_si128(afterDigit, afterMinus)));
                    n = _mm_or_si128(n, _mm_and_si128(mask(kNumberLast), m));
                    n = _mm_or_si128(n, _mm_andnot_si128(_mm_and_si128(mask(kPointOk), pd), _mm_and_si128(mask(kNumber), pt)));
                    bad = _mm_or_si128(bad, n);
                }
                if (b.kinds & kDateKinds) {
                    const __m128i ps = _mm_cmpeq_epi8(prev, space);
                    const __m128i mixed = _mm_or_si128(_mm_and_si128(pd, s), _mm_and_si128(ps, d));
                    __m128i n = _mm_andnot_si128(_mm_or_si128(d, s), mask(kDate8));
                    n = _mm_or_si128(n, _mm_and_si128(mask(kDateNext), mixed));
                    n = _mm_or_si128(n, _mm_andnot_si128(d, mask(kDigits)));
                    bad = _mm_or_si128(bad, n);
                }
            }
            if (b.kinds & (1u << kLogical)) {
                const __m128i low = _mm_or_si128(x, caseBit);
                const __m128i ok = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(x, zero), _mm_cmpeq_epi8(low, lf)),
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low, ln), _mm_cmpeq_epi8(low, lt)), _mm_cmpeq_epi8(low, ly)));
                bad = _mm_or_si128(bad, _mm_andnot_si128(ok, mask(kLogical)));
            }
            if (b.kinds & (1u << kMemoBlank))
                bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_cmpeq_epi8(x, space), mask(kMemoBlank)));
            if (b.kinds & (1u << kAlways)) bad = _mm_or_si128(bad, mask(kAlways));
        }
        if (_mm_movemask_epi8(bad) != 0) out.push_back(static_cast<std::uint32_t>(r));
    }
#else
    for (std::size_t r = first; r < first + count; ++r) out.push_back(static_cast<std::uint32_t>(r));
#endif
}

#if DBFCHECK_AVX2 || DBFCHECK_SSSE3
namespace {

// The places of a group for the class forms: bytes between groups, 32-byte
// vectors, their kinds and masks, the records of a group and their length.
struct WideGroups {
    std::size_t groupBytes, vectors;
    const std::uint8_t* kinds;
    const std::uint8_t* masks;
    std::size_t recLen, records;
};

}  // namespace
#endif

#if DBFCHECK_AVX2
namespace {

#define DBFCHECK_AVX2_FN __attribute__((target("avx2"))) inline

DBFCHECK_AVX2_FN __m256i Load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The text screen's bytes, each spread over a vector once per call.
struct TextBytes32 {
    __m256i lowLast, del, h1, s1, h2, s2;
};

DBFCHECK_AVX2_FN TextBytes32 Spread(const screen::TextScreen& t) {
    return {_mm256_set1_epi8(screen::kLowLast),
            _mm256_set1_epi8(screen::kDel),
            _mm256_set1_epi8(static_cast<char>(t.highFirst)),
            _mm256_set1_epi8(static_cast<char>(t.highSpan)),
            _mm256_set1_epi8(static_cast<char>(t.high2First)),
            _mm256_set1_epi8(static_cast<char>(t.high2Span))};
}

}  // namespace

namespace {

// The index of the first 64-byte block from p (n bytes) with a byte the
// screen flags; the blocks are whole, the rest is left to the caller.
__attribute__((target("avx2"))) std::size_t FirstFlaggedBlockWide(const std::uint8_t* p, std::size_t n,
                                                                  const screen::TextScreen& screenBytes) {
    const TextBytes32 text = Spread(screenBytes);
    const __m256i tab = _mm256_set1_epi8(screen::kTab), lineFeed = _mm256_set1_epi8(screen::kLineFeed),
                  ret = _mm256_set1_epi8(screen::kReturn);
    auto flagged = [&](__m256i x) __attribute__((target("avx2"))) {
        const __m256i line = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, tab), _mm256_cmpeq_epi8(x, lineFeed)),
                                             _mm256_cmpeq_epi8(x, ret));
        const __m256i control = _mm256_andnot_si256(line, _mm256_cmpeq_epi8(_mm256_min_epu8(x, text.lowLast), x));
        const __m256i v1 = _mm256_sub_epi8(x, text.h1), v2 = _mm256_sub_epi8(x, text.h2);
        const __m256i high = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(v1, text.s1), v1),
                                             _mm256_cmpeq_epi8(_mm256_min_epu8(v2, text.s2), v2));
        return _mm256_or_si256(_mm256_or_si256(control, _mm256_cmpeq_epi8(x, text.del)), high);
    };
    std::size_t i = 0;
    for (; i + 2 * kWide <= n; i += 2 * kWide) {
        const __m256i any = _mm256_or_si256(flagged(Load32(p + i)), flagged(Load32(p + i + kWide)));
        if (!_mm256_testz_si256(any, any)) break;
    }
    return i;
}

// The index of the first of the n bytes at p in the set of the nibble
// tables (RowClasses), n for none: 64 bytes at a time, the last whole
// vector moved back to end with the bytes (those before i dropped from its
// bits); texts shorter than a vector byte by byte on in.
__attribute__((target("avx2"))) std::size_t FirstInClasses32(const std::uint8_t* p, std::size_t n,
                                                             const std::array<std::uint8_t, 16>& lowTable,
                                                             const std::array<std::uint8_t, 16>& highTable,
                                                             const std::array<bool, 256>& out) {
    const __m256i nibble = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lowTable.data())));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(highTable.data())));
    auto classes = [&](const std::uint8_t* at) __attribute__((target("avx2"))) {
        const __m256i x = Load32(at);
        return _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(x, nibble)),
                                _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
    };
    auto bits = [&](__m256i c) __attribute__((target("avx2"))) {
        return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, zero)));
    };
    std::size_t i = 0;
    for (; i + 2 * kWide <= n; i += 2 * kWide) {
        const __m256i a = classes(p + i), b = classes(p + i + kWide);
        const __m256i any = _mm256_or_si256(a, b);
        if (_mm256_testz_si256(any, any)) continue;
        const std::uint64_t both = bits(a) | static_cast<std::uint64_t>(bits(b)) << kWide;
        return i + static_cast<std::size_t>(__builtin_ctzll(both));
    }
    if (n < kWide) {
        for (; i < n; ++i)
            if (out[p[i]]) return i;
        return n;
    }
    for (; i < n; i += kWide) {
        const std::size_t at = std::min(i, n - kWide);
        const std::uint32_t found = bits(classes(p + at)) >> (i - at);
        if (found != 0) return i + static_cast<std::size_t>(__builtin_ctz(found));
    }
    return n;
}

}  // namespace

namespace {

// The tables of the 32-byte form, each in both halves of a vector (the
// byte lookup works per 16-byte half).
struct WideTables {
    __m256i nibble, low, high, textLow, textHigh, pair, codeBefore;
};

DBFCHECK_AVX2_FN __m256i Both(const std::array<std::uint8_t, 16>& t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}

// The masks of one vector of a group.
struct WideMasks {
    __m256i pass, expect, pairs, text;
};

DBFCHECK_AVX2_FN WideMasks MasksOf(const std::uint8_t* v) {
    return {Load32(v), Load32(v + 32), Load32(v + 64), Load32(v + 96)};
}


// The bytes at p that fail the screen: non-zero each, the others 0x00.
// Kind: what the vector holds (VectorKind); the classes of the rules or of
// the text are looked up only where it holds such bytes. before: the pair
// codes of the 32 bytes before p, shifted to bits 2-3; set to those of p's
// bytes for the next vector (left as they are by a vector without rules: the
// first byte of the next has no rule on the byte before then).
template <unsigned Kind>
DBFCHECK_AVX2_FN __m256i VectorFails(const WideTables& t, const std::uint8_t* p, const WideMasks& m, __m256i& before) {
    __m256i fails = _mm256_setzero_si256();
    if constexpr (Kind == kVectorFree) return fails;
    const __m256i x = Load32(p);
    const __m256i low = _mm256_and_si256(x, t.nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), t.nibble);
    if constexpr ((Kind & kVectorRules) != 0) {
        const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(t.low, low), _mm256_shuffle_epi8(t.high, high));
        // The code of each byte's byte before: this vector's codes moved up
        // one byte, the first from the last byte of the vector before.
        const __m256i codes = _mm256_and_si256(_mm256_slli_epi16(classes, 2), t.codeBefore);
        const __m256i shifted = _mm256_alignr_epi8(codes, _mm256_permute2x128_si256(before, codes, 0x21), 15);
        before = codes;
        const __m256i pair = _mm256_shuffle_epi8(t.pair, _mm256_or_si256(classes, shifted));
        fails = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_and_si256(classes, m.pass), m.expect),
                                _mm256_and_si256(pair, m.pairs));
    }
    if constexpr ((Kind & kVectorText) != 0) {
        const __m256i text =
            _mm256_and_si256(_mm256_shuffle_epi8(t.textLow, low), _mm256_shuffle_epi8(t.textHigh, high));
        fails = _mm256_or_si256(fails, _mm256_and_si256(text, m.text));
    }
    return fails;
}

DBFCHECK_AVX2_FN __m256i FailsOf(unsigned kind, const WideTables& t, const std::uint8_t* p, const std::uint8_t* masks,
                                 __m256i& before) {
    switch (kind) {
        case kVectorText: return VectorFails<kVectorText>(t, p, MasksOf(masks), before);
        case kVectorRules: return VectorFails<kVectorRules>(t, p, MasksOf(masks), before);
        case kVectorAll: return VectorFails<kVectorAll>(t, p, MasksOf(masks), before);
        default: return _mm256_setzero_si256();
    }
}

// The records of a group (its first vector at start) with a failing byte,
// in order, numbered from base.
DBFCHECK_AVX2_FN void GroupSuspects(const WideTables& t, const WideGroups& g, const std::uint8_t* start,
                                    std::uint32_t base, std::vector<std::uint32_t>& out) {
    __m256i before = _mm256_setzero_si256();
    std::size_t last = g.records;  // none yet
    for (std::size_t k = 0; k < g.vectors; ++k) {
        const __m256i fails = FailsOf(g.kinds[k], t, start + k * kWide, g.masks + k * kWideVectorBytes, before);
        auto bits = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(fails, _mm256_setzero_si256())));
        while (bits != 0) {
            const std::size_t at = k * kWide + static_cast<std::size_t>(__builtin_ctz(bits));
            bits &= bits - 1;
            const std::size_t r = at / g.recLen;
            if (r < g.records && r != last) {
                out.push_back(base + static_cast<std::uint32_t>(r));
                last = r;
            }
        }
    }
}

// Groups of one vector: the masks stay in registers, and four groups are
// tested at once (a group's first byte is a status byte, so no code before
// it counts).
template <unsigned Kind>
DBFCHECK_AVX2_FN void SuspectsOneVector(const WideTables& t, const WideGroups& w, const std::uint8_t* bytes,
                                        std::size_t groups, std::vector<std::uint32_t>& out) {
    const WideMasks m = MasksOf(w.masks);
    const std::size_t step = w.groupBytes;
    std::size_t g = 0;
    for (; g + 4 <= groups; g += 4) {
        const std::uint8_t* p = bytes + g * step;
        __m256i b0 = _mm256_setzero_si256(), b1 = b0, b2 = b0, b3 = b0;
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(VectorFails<Kind>(t, p, m, b0), VectorFails<Kind>(t, p + step, m, b1)),
            _mm256_or_si256(VectorFails<Kind>(t, p + 2 * step, m, b2), VectorFails<Kind>(t, p + 3 * step, m, b3)));
        if (_mm256_testz_si256(any, any)) continue;
        for (std::size_t k = 0; k < 4; ++k)
            GroupSuspects(t, w, p + k * step, static_cast<std::uint32_t>((g + k) * w.records), out);
    }
    for (; g < groups; ++g) GroupSuspects(t, w, bytes + g * step, static_cast<std::uint32_t>(g * w.records), out);
}

// Groups of Vectors vectors (two to four), the loop over them unrolled.
template <std::size_t Vectors>
DBFCHECK_AVX2_FN void SuspectsFewVectors(const WideTables& t, const WideGroups& w, const std::uint8_t* bytes,
                                         std::size_t groups, std::vector<std::uint32_t>& out) {
    std::array<std::uint8_t, Vectors> kinds{};
    std::copy(w.kinds, w.kinds + Vectors, kinds.begin());
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* p = bytes + g * w.groupBytes;
        __m256i before = _mm256_setzero_si256();
        __m256i any = _mm256_setzero_si256();
        for (std::size_t k = 0; k < Vectors; ++k)
            any = _mm256_or_si256(
                any, FailsOf(kinds[k], t, p + k * kWide, w.masks + k * kWideVectorBytes, before));
        if (!_mm256_testz_si256(any, any))
            GroupSuspects(t, w, p, static_cast<std::uint32_t>(g * w.records), out);
    }
}

// Groups of more vectors; Kind: that of every vector, or kVectorMixed for
// a kind per vector.
template <unsigned Kind>
DBFCHECK_AVX2_FN void SuspectsVectors(const WideTables& t, const WideGroups& w, const std::uint8_t* bytes,
                                      std::size_t groups, std::vector<std::uint32_t>& out) {
    const std::size_t groupBytes = w.groupBytes, vectors = w.vectors;
    const std::uint8_t* const kinds = w.kinds;
    const std::uint8_t* const masks = w.masks;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* p = bytes + g * groupBytes;
        __m256i before = _mm256_setzero_si256();
        __m256i any = _mm256_setzero_si256();
        for (std::size_t k = 0; k < vectors; ++k) {
            const std::uint8_t* m = masks + k * kWideVectorBytes;
            if constexpr (Kind == kVectorMixed) {
                any = _mm256_or_si256(any, FailsOf(kinds[k], t, p + k * kWide, m, before));
            } else {
                any = _mm256_or_si256(any, VectorFails<Kind>(t, p + k * kWide, MasksOf(m), before));
            }
        }
        if (!_mm256_testz_si256(any, any))
            GroupSuspects(t, w, p, static_cast<std::uint32_t>(g * w.records), out);
    }
}

// The flagged bytes of the groups, each group's vectors one after another.
DBFCHECK_AVX2_FN void GroupFlags(const WideTables& t, const WideGroups& g, const std::uint8_t* bytes,
                                 std::size_t groups, std::vector<RecordScreen::Flag>& out) {
    // at / recLen as a product: exact while at * recLen < 2^40 (at below
    // 2^17, recLen below 2^16), and a division costs tens of cycles.
    const std::uint64_t reciprocal = ((std::uint64_t{1} << 40) + g.recLen - 1) / g.recLen;
    for (std::size_t group = 0; group < groups; ++group) {
        const std::uint8_t* start = bytes + group * g.groupBytes;
        const auto base = static_cast<std::uint32_t>(group * g.records);
        __m256i before = _mm256_setzero_si256();
        for (std::size_t k = 0; k < g.vectors; ++k) {
            const __m256i fails = FailsOf(g.kinds[k], t, start + k * kWide, g.masks + k * kWideVectorBytes, before);
            auto bits =
                ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(fails, _mm256_setzero_si256())));
            for (; bits != 0; bits &= bits - 1) {
                const std::size_t at = k * kWide + static_cast<std::size_t>(__builtin_ctz(bits));
                const auto r = static_cast<std::size_t>((at * reciprocal) >> 40);
                if (r < g.records)
                    out.push_back({base + static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(at - r * g.recLen)});
            }
        }
    }
}

}  // namespace

__attribute__((target("avx2"))) void RecordScreen::FlaggedWide(const std::uint8_t* bytes, std::size_t groups,
                                                               std::vector<Flag>& out) const {
    const WideTables t{_mm256_set1_epi8(0x0F),
                       Both(tables_.low),
                       Both(tables_.high),
                       Both(tables_.textLow),
                       Both(tables_.textHigh),
                       Both(tables_.pair),
                       _mm256_set1_epi8((kCode0 | kCode1) << 2)};
    const WideGroups w{groupBytes_, wide_.size(), wideKinds_.data(), wide_.front().pass.data(), recLen_, groupRecords_};
    GroupFlags(t, w, bytes, groups, out);
}

__attribute__((target("avx2"))) void RecordScreen::SuspectsWide(const std::uint8_t* bytes, std::size_t groups,
                                                                std::vector<std::uint32_t>& out) const {
    static_assert(sizeof(WideVector) == kWideVectorBytes && offsetof(WideVector, text) == 3 * kWide);
    const WideTables t{_mm256_set1_epi8(0x0F),
                       Both(tables_.low),
                       Both(tables_.high),
                       Both(tables_.textLow),
                       Both(tables_.textHigh),
                       Both(tables_.pair),
                       _mm256_set1_epi8((kCode0 | kCode1) << 2)};
    const WideGroups w{groupBytes_, wide_.size(), wideKinds_.data(), wide_.front().pass.data(), recLen_, groupRecords_};
    switch (w.vectors) {
        case 1:
            switch (w.kinds[0]) {
                case kVectorText: SuspectsOneVector<kVectorText>(t, w, bytes, groups, out); break;
                case kVectorRules: SuspectsOneVector<kVectorRules>(t, w, bytes, groups, out); break;
                case kVectorAll: SuspectsOneVector<kVectorAll>(t, w, bytes, groups, out); break;
                default: break;  // no byte with a rule
            }
            break;
        case 2: SuspectsFewVectors<2>(t, w, bytes, groups, out); break;
        case 3: SuspectsFewVectors<3>(t, w, bytes, groups, out); break;
        case 4: SuspectsFewVectors<4>(t, w, bytes, groups, out); break;
        default: {
            const bool uniform = std::all_of(wideKinds_.begin(), wideKinds_.end(),
                                             [&](std::uint8_t k) { return k == wideKinds_.front(); });
            switch (uniform ? wideKinds_.front() : kVectorMixed) {
                case kVectorFree: break;
                case kVectorText: SuspectsVectors<kVectorText>(t, w, bytes, groups, out); break;
                case kVectorRules: SuspectsVectors<kVectorRules>(t, w, bytes, groups, out); break;
                case kVectorAll: SuspectsVectors<kVectorAll>(t, w, bytes, groups, out); break;
                default: SuspectsVectors<kVectorMixed>(t, w, bytes, groups, out);
            }
        }
    }
}
#else
void RecordScreen::SuspectsWide(const std::uint8_t*, std::size_t, std::vector<std::uint32_t>&) const {}
void RecordScreen::FlaggedWide(const std::uint8_t*, std::size_t, std::vector<Flag>&) const {}
#endif

#if DBFCHECK_SSSE3
namespace {

#define DBFCHECK_SSSE3_FN __attribute__((target("ssse3"))) inline

// The 32-byte form's classes and masks 16 bytes at a time: each vector of
// masks as two halves.
struct Tables16 {
    __m128i nibble, low, high, textLow, textHigh, pair, codeBefore;
};

struct Masks16 {
    __m128i pass, expect, pairs, text;
};

DBFCHECK_SSSE3_FN __m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The masks of half (0, 1) of the vector of masks at v.
DBFCHECK_SSSE3_FN Masks16 MasksOf16(const std::uint8_t* v, std::size_t half) {
    const std::uint8_t* h = v + half * 16;
    return {Load16(h), Load16(h + kWide), Load16(h + 2 * kWide), Load16(h + 3 * kWide)};
}

// As VectorFails, for the 16 bytes at p.
template <unsigned Kind>
DBFCHECK_SSSE3_FN __m128i Fails16(const Tables16& t, const std::uint8_t* p, const Masks16& m, __m128i& before) {
    __m128i fails = _mm_setzero_si128();
    if constexpr (Kind == kVectorFree) return fails;
    const __m128i x = Load16(p);
    const __m128i low = _mm_and_si128(x, t.nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), t.nibble);
    if constexpr ((Kind & kVectorRules) != 0) {
        const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(t.low, low), _mm_shuffle_epi8(t.high, high));
        const __m128i codes = _mm_and_si128(_mm_slli_epi16(classes, 2), t.codeBefore);
        const __m128i shifted = _mm_alignr_epi8(codes, before, 15);
        before = codes;
        const __m128i pair = _mm_shuffle_epi8(t.pair, _mm_or_si128(classes, shifted));
        fails = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(classes, m.pass), m.expect), _mm_and_si128(pair, m.pairs));
    }
    if constexpr ((Kind & kVectorText) != 0) {
        const __m128i text = _mm_and_si128(_mm_shuffle_epi8(t.textLow, low), _mm_shuffle_epi8(t.textHigh, high));
        fails = _mm_or_si128(fails, _mm_and_si128(text, m.text));
    }
    return fails;
}

DBFCHECK_SSSE3_FN __m128i Fails16Of(unsigned kind, const Tables16& t, const std::uint8_t* p, const std::uint8_t* masks,
                                    std::size_t half, __m128i& before) {
    switch (kind) {
        case kVectorText: return Fails16<kVectorText>(t, p, MasksOf16(masks, half), before);
        case kVectorRules: return Fails16<kVectorRules>(t, p, MasksOf16(masks, half), before);
        case kVectorAll: return Fails16<kVectorAll>(t, p, MasksOf16(masks, half), before);
        default: return _mm_setzero_si128();
    }
}

DBFCHECK_SSSE3_FN void GroupSuspects16(const Tables16& t, const WideGroups& g, const std::uint8_t* start,
                                       std::uint32_t base, std::vector<std::uint32_t>& out) {
    __m128i before = _mm_setzero_si128();
    std::size_t last = g.records;  // none yet
    for (std::size_t k = 0; k < 2 * g.vectors; ++k) {
        const __m128i fails = Fails16Of(g.kinds[k / 2], t, start + k * 16, g.masks + k / 2 * kWideVectorBytes, k % 2, before);
        auto bits = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(fails, _mm_setzero_si128()))) & 0xFFFFu;
        while (bits != 0) {
            const std::size_t at = k * 16 + static_cast<std::size_t>(__builtin_ctz(bits));
            bits &= bits - 1;
            const std::size_t r = at / g.recLen;
            if (r < g.records && r != last) {
                out.push_back(base + static_cast<std::uint32_t>(r));
                last = r;
            }
        }
    }
}

// Kind: that of every vector, or kVectorMixed.
template <unsigned Kind>
DBFCHECK_SSSE3_FN void Suspects16(const Tables16& t, const WideGroups& w, const std::uint8_t* bytes, std::size_t groups,
                                  std::vector<std::uint32_t>& out) {
    const std::size_t groupBytes = w.groupBytes, vectors = w.vectors;
    const std::uint8_t* const kinds = w.kinds;
    const std::uint8_t* const masks = w.masks;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* p = bytes + g * groupBytes;
        __m128i before = _mm_setzero_si128();
        __m128i any = _mm_setzero_si128();
        for (std::size_t k = 0; k < vectors; ++k) {
            const std::uint8_t* m = masks + k * kWideVectorBytes;
            const std::uint8_t* at = p + k * kWide;
            if constexpr (Kind == kVectorMixed) {
                any = _mm_or_si128(any, Fails16Of(kinds[k], t, at, m, 0, before));
                any = _mm_or_si128(any, Fails16Of(kinds[k], t, at + 16, m, 1, before));
            } else {
                any = _mm_or_si128(any, Fails16<Kind>(t, at, MasksOf16(m, 0), before));
                any = _mm_or_si128(any, Fails16<Kind>(t, at + 16, MasksOf16(m, 1), before));
            }
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF)
            GroupSuspects16(t, w, p, static_cast<std::uint32_t>(g * w.records), out);
    }
}

// Groups of one vector of masks, kept in registers.
template <unsigned Kind>
DBFCHECK_SSSE3_FN void Suspects16One(const Tables16& t, const WideGroups& w, const std::uint8_t* bytes,
                                     std::size_t groups, std::vector<std::uint32_t>& out) {
    const Masks16 m0 = MasksOf16(w.masks, 0), m1 = MasksOf16(w.masks, 1);
    const std::size_t step = w.groupBytes;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* p = bytes + g * step;
        __m128i before = _mm_setzero_si128();
        const __m128i f0 = Fails16<Kind>(t, p, m0, before);
        const __m128i any = _mm_or_si128(f0, Fails16<Kind>(t, p + 16, m1, before));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF)
            GroupSuspects16(t, w, p, static_cast<std::uint32_t>(g * w.records), out);
    }
}

DBFCHECK_SSSE3_FN __m128i Table16(const std::array<std::uint8_t, 16>& t) { return Load16(t.data()); }

// FirstInClasses32 16 bytes at a time.
__attribute__((target("ssse3"))) std::size_t FirstInClasses16(const std::uint8_t* p, std::size_t n,
                                                              const std::array<std::uint8_t, 16>& lowTable,
                                                              const std::array<std::uint8_t, 16>& highTable,
                                                              const std::array<bool, 256>& out) {
    constexpr std::size_t kStep = 16;
    const __m128i nibble = _mm_set1_epi8(0x0F), zero = _mm_setzero_si128();
    const __m128i low = Table16(lowTable), high = Table16(highTable);
    auto classes = [&](const std::uint8_t* at) __attribute__((target("ssse3"))) {
        const __m128i x = Load16(at);
        return _mm_and_si128(_mm_shuffle_epi8(low, _mm_and_si128(x, nibble)),
                             _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(x, 4), nibble)));
    };
    auto bits = [&](__m128i c) __attribute__((target("ssse3"))) {
        return ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero))) & 0xFFFFu;
    };
    std::size_t i = 0;
    for (; i + 4 * kStep <= n; i += 4 * kStep) {
        const __m128i a = classes(p + i), b = classes(p + i + kStep), c = classes(p + i + 2 * kStep),
                      d = classes(p + i + 3 * kStep);
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) continue;
        const std::uint64_t all = bits(a) | static_cast<std::uint64_t>(bits(b)) << kStep |
                                  static_cast<std::uint64_t>(bits(c)) << 2 * kStep |
                                  static_cast<std::uint64_t>(bits(d)) << 3 * kStep;
        return i + static_cast<std::size_t>(__builtin_ctzll(all));
    }
    if (n < kStep) {
        for (; i < n; ++i)
            if (out[p[i]]) return i;
        return n;
    }
    for (; i < n; i += kStep) {
        const std::size_t at = std::min(i, n - kStep);
        const std::uint32_t found = bits(classes(p + at)) >> (i - at);
        if (found != 0) return i + static_cast<std::size_t>(__builtin_ctz(found));
    }
    return n;
}

}  // namespace

__attribute__((target("ssse3"))) void RecordScreen::SuspectsClasses16(const std::uint8_t* bytes, std::size_t groups,
                                                                      std::vector<std::uint32_t>& out) const {
    const Tables16 t{_mm_set1_epi8(0x0F),        Table16(tables_.low),  Table16(tables_.high),
                     Table16(tables_.textLow),   Table16(tables_.textHigh), Table16(tables_.pair),
                     _mm_set1_epi8((kCode0 | kCode1) << 2)};
    const WideGroups w{groupBytes_, wide_.size(), wideKinds_.data(), wide_.front().pass.data(), recLen_, groupRecords_};
    const bool uniform =
        std::all_of(wideKinds_.begin(), wideKinds_.end(), [&](std::uint8_t k) { return k == wideKinds_.front(); });
    if (wide_.size() == 1) {
        switch (wideKinds_.front()) {
            case kVectorText: Suspects16One<kVectorText>(t, w, bytes, groups, out); break;
            case kVectorRules: Suspects16One<kVectorRules>(t, w, bytes, groups, out); break;
            case kVectorAll: Suspects16One<kVectorAll>(t, w, bytes, groups, out); break;
            default: break;  // no byte with a rule
        }
        return;
    }
    switch (uniform ? wideKinds_.front() : kVectorMixed) {
        case kVectorFree: break;
        case kVectorText: Suspects16<kVectorText>(t, w, bytes, groups, out); break;
        case kVectorRules: Suspects16<kVectorRules>(t, w, bytes, groups, out); break;
        case kVectorAll: Suspects16<kVectorAll>(t, w, bytes, groups, out); break;
        default: Suspects16<kVectorMixed>(t, w, bytes, groups, out);
    }
}
#else
void RecordScreen::SuspectsClasses16(const std::uint8_t*, std::size_t, std::vector<std::uint32_t>&) const {}
#endif

// ---- the memo screen --------------------------------------------------------------

void MemoScreen::Build(const std::array<bool, 256>& pass, const screen::TextScreen* cover) {
    pass_ = pass;
    for (unsigned b = 0; b < 256; ++b) fails_[b] = !pass[b];
    cover_ = screen::TextScreen{0, 0xFF, 0, 0xFF};
    if (cover) {
        const auto flags = [&](unsigned b) {
            const std::uint8_t v = static_cast<std::uint8_t>(b);
            const bool line = v == screen::kTab || v == screen::kLineFeed || v == screen::kReturn;
            return (v <= screen::kLowLast && !line) || v == screen::kDel ||
                   static_cast<std::uint8_t>(v - cover->highFirst) <= cover->highSpan ||
                   static_cast<std::uint8_t>(v - cover->high2First) <= cover->high2Span;
        };
        bool covers = true;
        for (unsigned b = 0; b < 256; ++b) covers = covers && (pass[b] || flags(b));
        if (covers) cover_ = *cover;
    }
    low_ = high_ = {};
    classes_ = RowClasses([&](unsigned b) { return !pass[b]; }, low_, high_);
}

MemoScreen::Form MemoScreen::FormInUse() const {
    if (classes_ && wideAllowed && HasAvx2()) return Form::Classes32;
    if (classes_ && classesAllowed && HasSsse3()) return Form::Classes16;
    if (wideAllowed && HasAvx2()) return Form::Cover32;
    return DBFCHECK_SSE2 ? Form::Cover16 : Form::Bytes;
}

std::size_t MemoScreen::FirstFailing(const std::uint8_t* p, std::size_t n) const {
#if DBFCHECK_AVX2
    if (classes_ && wideAllowed && HasAvx2()) return FirstInClasses32(p, n, low_, high_, fails_);  // the usual form
#endif
    switch (FormInUse()) {
#if DBFCHECK_AVX2
        case Form::Classes32: return FirstInClasses32(p, n, low_, high_, fails_);
        case Form::Cover32: {
            std::size_t i = 0;
            while (i < n) {
                i += FirstFlaggedBlockWide(p + i, n - i, cover_);
                const std::size_t block = std::min<std::size_t>(n - i, 2 * kWide);
                const std::size_t k = screen::FirstFailing(p + i, block, pass_, cover_);
                if (k < block) return i + k;
                i += block;
            }
            return n;
        }
#endif
#if DBFCHECK_SSSE3
        case Form::Classes16: return FirstInClasses16(p, n, low_, high_, fails_);
#endif
        default: return screen::FirstFailing(p, n, pass_, cover_);
    }
}
