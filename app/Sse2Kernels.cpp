// The SSE2 kernels of the scan, 16 bytes at a time: the record screen's
// form of the masks and the extended screen's form of the masks. (The text
// screen's 16-byte pieces, used by the memo screen and the field checks, are
// in ByteScreen.h; the quick field checks of StoredRecordCheck and
// ExtendedRecordCheck keep their SSE2 tests beside their exact rules.)
//
// RecordScreen::SuspectsNarrow accelerates the content rules (held to them
// by RecordScreenRules and ScanEquivalence); ExtendedScreen::SuspectsNarrow
// the extended layout's field rules (ExtendedScreenForms, ScanEquivalence).
#include "app/ExtendedScreen.h"
#include "app/Isa.h"
#include "app/RecordScreen.h"

void RecordScreen::SuspectsNarrow(const std::uint8_t* bytes, std::size_t first, std::size_t count,
                                  std::vector<std::uint32_t>& out) const {
#if DBFCHECK_SSE2
    using screen::Load;
    const __m128i zero = _mm_setzero_si128();
    const __m128i c0 = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), space = _mm_set1_epi8(' '),
                  minus = _mm_set1_epi8('-'), point = _mm_set1_epi8('.'), caseBit = _mm_set1_epi8(kCaseBit),
                  lf = _mm_set1_epi8(static_cast<char>(kLogicalLower[0])),
                  ln = _mm_set1_epi8(static_cast<char>(kLogicalLower[1])),
                  lt = _mm_set1_epi8(static_cast<char>(kLogicalLower[2])),
                  ly = _mm_set1_epi8(static_cast<char>(kLogicalLower[3]));
    const screen::sse2::TextBytes text = screen::sse2::Spread(text_);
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
            if (b.kinds & (1u << kText))
                bad = _mm_or_si128(bad, _mm_and_si128(mask(kText), screen::sse2::FlaggedText(x, text)));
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

#if DBFCHECK_SSE2
void ExtendedScreen::SuspectsNarrow(const std::uint8_t* bytes, std::size_t groups,
                                    std::vector<std::uint32_t>& out) const {
    const screen::sse2::TextBytes t = screen::sse2::Spread(text_);
    const __m128i zero = _mm_setzero_si128();
    // Non-zero where the 16 bytes at p (half h of block m) fail their masks.
    auto bad = [&](const std::uint8_t* p, const NarrowMasks& m, std::size_t h) {
        using screen::Load;
        const __m128i x = Load(p);
        __m128i r = zero;
        if (m.hasRange[h / screen::kPiece])
            r = _mm_subs_epu8(_mm_sub_epi8(_mm_and_si128(x, Load(m.keep.data() + h)), Load(m.low.data() + h)),
                                Load(m.span.data() + h));
        if (m.hasText[h / screen::kPiece]) {
            // The text screen's flagged bytes but 0x00, which ends a text.
            const __m128i flagged = _mm_andnot_si128(_mm_cmpeq_epi8(x, zero), screen::sse2::FlaggedText(x, t));
            r = _mm_or_si128(r, _mm_and_si128(flagged, Load(m.text.data() + h)));
        }
        return r;
    };
    const std::size_t nBlocks = narrow_.size();
    std::vector<std::uint8_t> bits(nBlocks * kBlock / 8);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* start = bytes + g * groupBytes_;
        __m128i any = zero;
        for (std::size_t k = 0; k < nBlocks; ++k) {
            const NarrowMasks& m = narrow_[k];
            for (std::size_t h = 0; h < kBlock; h += screen::kPiece)
                any = _mm_or_si128(any, bad(start + k * kBlock + h, m, h));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) continue;
        for (std::size_t k = 0; k < nBlocks; ++k) {
            const NarrowMasks& m = narrow_[k];
            for (std::size_t h = 0; h < kBlock; h += screen::kPiece) {
                const __m128i b = bad(start + k * kBlock + h, m, h);
                const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero))) & 0xFFFF;
                bits[(k * kBlock + h) / 8] = static_cast<std::uint8_t>(mask);
                bits[(k * kBlock + h) / 8 + 1] = static_cast<std::uint8_t>(mask >> 8);
            }
        }
        AddGroupRecords(bits.data(), nBlocks * kBlock, g * groupRecords_, out);
    }
}
#else
void ExtendedScreen::SuspectsNarrow(const std::uint8_t*, std::size_t, std::vector<std::uint32_t>&) const {}
#endif

