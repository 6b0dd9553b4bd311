// The SSE2 kernels of the scan, 16 bytes at a time over vec::V16: the record
// screen's form of the masks and the extended screen's form of the masks
// and its word pass.
// (The text screen's 16-byte pieces, used by the memo screen and the field
// checks, are in ByteScreen.h; the quick field checks of StoredRecordCheck
// and ExtendedRecordCheck keep their 16-byte tests, over vec::V16 too, beside
// the exact rules they stand in for.)
//
// RecordScreen::SuspectsNarrow accelerates the content rules (held to them
// by RecordScreenRules and ScanEquivalence); ExtendedScreen::SuspectsNarrow
// the extended layout's field rules (ExtendedScreenForms, ScanEquivalence).
#include "check/scan/ExtendedScreen.h"
#include "check/scan/Isa.h"
#include "check/scan/RecordScreen.h"
#include "check/scan/Vector128.h"
#include "dbf/ByteOrder.h"

void RecordScreen::SuspectsNarrow([[maybe_unused]] const std::uint8_t* bytes, std::size_t first, std::size_t count,
                                  std::vector<std::uint32_t>& out) const {
#if DBFCHECK_SSE2
    using V = vec::V16;
    using T = V::T;
    const T zero = V::Zero();
    const T c0 = V::Set1('0'), nine = V::Set1(9), space = V::Set1(' '), minus = V::Set1('-'), point = V::Set1('.'),
            caseBit = V::Set1(kCaseBit), lf = V::Set1(kLogicalLower[0]), ln = V::Set1(kLogicalLower[1]),
            lt = V::Set1(kLogicalLower[2]), ly = V::Set1(kLogicalLower[3]);
    const screen::sse2::TextBytes text = screen::sse2::Spread(text_);
    auto digit = [&](T x) { return V::AtMost(V::Sub(x, c0), nine); };
    constexpr unsigned kNumberKinds = 1u << kNumber, kDateKinds = (1u << kDate8) | (1u << kDigits);
    for (std::size_t r = first; r < first + count; ++r) {
        const std::uint8_t* rec = bytes + r * recLen_;
        T bad = zero;
        for (std::size_t k = 0; k < blocks_.size(); ++k) {
            const Block& b = blocks_[k];
            auto mask = [&](Mask m) { return V::Load(b.mask[m].data()); };
            const std::uint8_t* p = rec + k * screen::kPiece;
            const T x = V::Load(p);
            if (b.kinds & (1u << kText)) bad = V::Or(bad, V::And(mask(kText), screen::sse2::FlaggedText(x, text)));
            if (b.kinds & (kNumberKinds | kDateKinds)) {
                const T prev = V::Load(p - 1);
                const T d = digit(x), s = V::Eq(x, space), pd = digit(prev);
                if (b.kinds & kNumberKinds) {
                    const T m = V::Eq(x, minus), pt = V::Eq(x, point);
                    const T ppt = V::Eq(prev, point), pm = V::Eq(prev, minus);
                    const T known = V::Or(V::Or(d, s), V::Or(m, pt));
                    const T afterDigit = V::And(V::Or(pd, ppt), V::Or(s, m));
                    const T afterMinus = V::AndNot(d, pm);
                    T n = V::AndNot(known, mask(kNumber));
                    n = V::Or(n, V::And(mask(kNumberNext), V::Or(afterDigit, afterMinus)));
                    n = V::Or(n, V::And(mask(kNumberLast), m));
                    n = V::Or(n, V::AndNot(V::And(mask(kPointOk), pd), V::And(mask(kNumber), pt)));
                    bad = V::Or(bad, n);
                }
                if (b.kinds & kDateKinds) {
                    const T ps = V::Eq(prev, space);
                    const T mixed = V::Or(V::And(pd, s), V::And(ps, d));
                    T n = V::AndNot(V::Or(d, s), mask(kDate8));
                    n = V::Or(n, V::And(mask(kDateNext), mixed));
                    n = V::Or(n, V::AndNot(d, mask(kDigits)));
                    bad = V::Or(bad, n);
                }
            }
            if (b.kinds & (1u << kLogical)) {
                const T low = V::Or(x, caseBit);
                const T ok = V::Or(V::Or(V::Eq(x, zero), V::Eq(low, lf)),
                                   V::Or(V::Or(V::Eq(low, ln), V::Eq(low, lt)), V::Eq(low, ly)));
                bad = V::Or(bad, V::AndNot(ok, mask(kLogical)));
            }
            if (b.kinds & (1u << kMemoBlank)) bad = V::Or(bad, V::AndNot(V::Eq(x, space), mask(kMemoBlank)));
            if (b.kinds & (1u << kAlways)) bad = V::Or(bad, mask(kAlways));
        }
        if (V::Bits(bad) != 0) out.push_back(static_cast<std::uint32_t>(r));
    }
#else
    for (std::size_t r = first; r < first + count; ++r) out.push_back(static_cast<std::uint32_t>(r));
#endif
}

#if DBFCHECK_SSE2
namespace {

// The constants of the word pass's tests (ExtendedScreen's DayFails and
// RealFails).
struct WordTests {
    __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    __m128i first = _mm_set1_epi32(static_cast<int>(ExtendedScreen::kFirstDay));
    __m128i span = _mm_set1_epi32(static_cast<int>(ExtendedScreen::kDaySpan ^ 0x80000000u));
    __m128i expMask = _mm_set1_epi32(static_cast<int>(ExtendedScreen::kRealExpMask));
    __m128i integer = _mm_set1_epi32(static_cast<int>(ExtendedScreen::kRealWordInteger));
    __m128i belowTop = _mm_set1_epi32(static_cast<int>(ExtendedScreen::kRealTop - 1));
};

// Whether a word at the offsets dayAt (days of them, day numbers) or realAt
// (extended reals' words) from group fails: 4 at a time (the lists are
// padded to whole vectors); signed compares take unsigned ones with the
// sign bit flipped.
inline bool WordsFail(const std::uint8_t* group, const WordTests& t, const std::uint32_t* dayAt, std::size_t days,
                      const std::vector<std::uint32_t>& realAt) {
    auto load4 = [&](const std::uint32_t* at) {
        return _mm_set_epi32(static_cast<int>(dbf::LoadU32(group + at[3])), static_cast<int>(dbf::LoadU32(group + at[2])),
                             static_cast<int>(dbf::LoadU32(group + at[1])), static_cast<int>(dbf::LoadU32(group + at[0])));
    };
    constexpr std::size_t kLanes = 4;
    static_assert(ExtendedScreen::kWordLanes % kLanes == 0);
    const __m128i zero = _mm_setzero_si128();
    __m128i bad = zero;
    for (std::size_t k = 0; k < days; k += kLanes) {
        const __m128i w = load4(dayAt + k);
        bad = _mm_or_si128(bad, _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(w, t.first), t.sign), t.span));
    }
    for (std::size_t k = 0; k < realAt.size(); k += kLanes) {
        const __m128i w = load4(realAt.data() + k);
        const __m128i e = _mm_and_si128(_mm_srli_epi32(w, ExtendedScreen::kRealWordExpShift), t.expMask);
        const __m128i noInteger = _mm_cmpeq_epi32(_mm_and_si128(w, t.integer), zero);
        const __m128i top = _mm_cmpgt_epi32(e, t.belowTop);
        bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_cmpeq_epi32(e, zero), _mm_or_si128(noInteger, top)));
    }
    return _mm_movemask_epi8(bad) != 0;
}

}  // namespace

void ExtendedScreen::SuspectsNarrow(const std::uint8_t* bytes, std::size_t groups,
                                    std::vector<std::uint32_t>& out) const {
    using V = vec::V16;
    using T = V::T;
    const screen::sse2::TextBytes t = screen::sse2::Spread(text_);
    const T zero = V::Zero();
    // Non-zero where the 16 bytes at p (half h of block m) fail their masks;
    // guard: where they break the day guard, added.
    auto bad = [&](const std::uint8_t* p, const NarrowMasks& m, std::size_t h, T& guard) {
        const T x = V::Load(p);
        T r = zero;
        if (m.hasRange[h / screen::kPiece])
            r = V::SubSat(V::Sub(V::And(x, V::Load(m.keep.data() + h)), V::Load(m.low.data() + h)),
                          V::Load(m.span.data() + h));
        if (m.hasText[h / screen::kPiece]) {
            // The text screen's flagged bytes but 0x00, which ends a text.
            const T flagged = V::AndNot(V::Eq(x, zero), screen::sse2::FlaggedText(x, t));
            r = V::Or(r, V::And(flagged, V::Load(m.text.data() + h)));
        }
        if (m.hasGuard[h / screen::kPiece])
            guard = V::Or(guard, V::SubSat(V::Sub(V::And(x, V::Load(m.guardKeep.data() + h)),
                                                  V::Load(m.guardLow.data() + h)),
                                           V::Load(m.guardSpan.data() + h)));
        return r;
    };
    const std::size_t nBlocks = narrow_.size();
    auto badAt = [&](const std::uint8_t* start, std::uint32_t at, T& guard) {
        return bad(start + at, narrow_[at / kBlock], at % kBlock, guard);
    };
    std::vector<std::uint8_t> bits(nBlocks * kBlock / 8);  // pieces without masks stay 0
    const WordTests tests;
    const std::uint32_t* const pieces = narrowPieces_.data();
    const std::size_t nPieces = narrowPieces_.size();
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* start = bytes + g * groupBytes_;
        // (any held in registers: no call while it lives)
        T any = zero, guard = zero;
        for (std::size_t i = 0; i < nPieces; ++i) any = V::Or(any, badAt(start, pieces[i], guard));
        const bool bytesFail = !V::AllZero(any), days = !V::AllZero(guard);
        const std::uint64_t words =
            WordsFail(start, tests, dayAt_.data(), days ? dayAt_.size() : 0, realAt_) ? WordSuspects(start, days) : 0;
        if (!bytesFail) {
            if (words != 0) AddGroupRecords(nullptr, 0, g * groupRecords_, words, out);
            continue;
        }
        for (std::size_t i = 0; i < nPieces; ++i) {
            const std::uint32_t at = pieces[i];
            T unused = zero;
            const std::uint32_t mask = V::NonZero(badAt(start, at, unused));
            bits[at / 8] = static_cast<std::uint8_t>(mask);
            bits[at / 8 + 1] = static_cast<std::uint8_t>(mask >> 8);
        }
        AddGroupRecords(bits.data(), nBlocks * kBlock, g * groupRecords_, words, out);
    }
}
#else
void ExtendedScreen::SuspectsNarrow(const std::uint8_t*, std::size_t, std::vector<std::uint32_t>&) const {}
#endif
