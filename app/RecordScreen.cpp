#include "app/RecordScreen.h"

#include <algorithm>
#include <atomic>
#include <numeric>

// The 32-byte form is compiled for AVX2 function by function and chosen at
// run time by a processor check; the rest of the program needs only SSE2.
// Not on Windows: GCC there does not align the stack for spilled 32-byte
// values.
#if DBFCHECK_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(_WIN32)
#include <immintrin.h>
#define DBFCHECK_AVX2 1
#else
#define DBFCHECK_AVX2 0
#endif

namespace {

constexpr std::size_t kDateWidth = 8;
constexpr std::uint8_t kCaseBit = 0x20;  // 'F' | 0x20 == 'f'
constexpr std::size_t kWide = 32;
constexpr std::size_t kMaxGroupBytes = 8192;  // the masks of a group stay in the processor's caches

std::atomic<bool> wideAllowed{true};

bool HasAvx2() {
#if DBFCHECK_AVX2
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace

void RecordScreen::AllowWide(bool allow) { wideAllowed = allow; }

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

void RecordScreen::BuildWide(const std::vector<FieldPlace>& fields) {
    if (!HasAvx2()) return;
    const std::size_t group = std::lcm(recLen_, kWide);
    if (group <= kMaxGroupBytes) {
        groupRecords_ = group / recLen_;
        groupBytes_ = group;
    } else {
        groupRecords_ = 1;
        groupBytes_ = recLen_;
    }
    wide_.resize((groupRecords_ * recLen_ + kWide - 1) / kWide);
    for (std::size_t r = 0; r < groupRecords_; ++r) {
        MarkFields(fields, [&](unsigned m, std::size_t at) {
            const std::size_t pos = r * recLen_ + at;
            WideBlock& b = wide_[pos / kWide];
            b.mask[m][pos % kWide] = 0xFF;
            b.kinds |= 1u << m;
        });
    }
    wideReady_ = true;
}

void RecordScreen::Suspects(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint32_t>& out) const {
    std::size_t done = 0;
    if (wideReady_ && wideAllowed) {
        const std::size_t groups = count / groupRecords_;
        SuspectsWide(bytes, groups, out);
        done = groups * groupRecords_;
    }
    SuspectsNarrow(bytes, done, count - done, out);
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

#if DBFCHECK_AVX2
namespace {

// Mask indexes as in RecordScreen::Mask (checked by Build).
enum WideMask : unsigned { wText, wNumber, wNumberNext, wNumberLast, wPointOk, wDate8, wDateNext, wDigits, wLogical,
                           wMemoBlank, wAlways };

#define DBFCHECK_AVX2_FN __attribute__((target("avx2"))) inline

DBFCHECK_AVX2_FN __m256i Load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

DBFCHECK_AVX2_FN __m256i Digit32(__m256i x) {
    const __m256i v = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(9)), v);
}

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

// The bytes at p of a block (masks: 32 bytes per mask index, kinds: a bit per
// mask with a byte set) that the screen does not pass.
DBFCHECK_AVX2_FN __m256i BlockBad32(const std::uint8_t* masks, unsigned kinds, const std::uint8_t* p,
                                    const TextBytes32& text) {
    auto mask = [masks](unsigned m) { return masks + 32 * m; };
    const __m256i zero = _mm256_setzero_si256();
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i x = Load32(p);
    __m256i bad = zero;
    if (kinds & (1u << wText)) {
        const __m256i low = _mm256_subs_epu8(x, text.lowLast);
        const __m256i del = _mm256_xor_si256(x, text.del);
        const __m256i hi1 = _mm256_subs_epu8(_mm256_sub_epi8(x, text.h1), text.s1);
        const __m256i hi2 = _mm256_subs_epu8(_mm256_sub_epi8(x, text.h2), text.s2);
        const __m256i z = _mm256_min_epu8(_mm256_min_epu8(low, del), _mm256_min_epu8(hi1, hi2));
        bad = _mm256_and_si256(Load32(mask(wText)), _mm256_cmpeq_epi8(z, zero));
    }
    constexpr unsigned kNumberKinds = 1u << wNumber, kDateKinds = (1u << wDate8) | (1u << wDigits);
    if (kinds & (kNumberKinds | kDateKinds)) {
        const __m256i prev = Load32(p - 1);
        const __m256i d = Digit32(x), s = _mm256_cmpeq_epi8(x, space), pd = Digit32(prev);
        if (kinds & kNumberKinds) {
            const __m256i m = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('-')), pt = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('.'));
            const __m256i ppt = _mm256_cmpeq_epi8(prev, _mm256_set1_epi8('.'));
            const __m256i pm = _mm256_cmpeq_epi8(prev, _mm256_set1_epi8('-'));
            const __m256i known = _mm256_or_si256(_mm256_or_si256(d, s), _mm256_or_si256(m, pt));
            const __m256i afterDigit = _mm256_and_si256(_mm256_or_si256(pd, ppt), _mm256_or_si256(s, m));
            const __m256i afterMinus = _mm256_andnot_si256(d, pm);
            const __m256i number = Load32(mask(wNumber));
            __m256i n = _mm256_andnot_si256(known, number);
            n = _mm256_or_si256(n, _mm256_and_si256(Load32(mask(wNumberNext)), _mm256_or_si256(afterDigit, afterMinus)));
            n = _mm256_or_si256(n, _mm256_and_si256(Load32(mask(wNumberLast)), m));
            n = _mm256_or_si256(n, _mm256_andnot_si256(_mm256_and_si256(Load32(mask(wPointOk)), pd),
                                                       _mm256_and_si256(number, pt)));
            bad = _mm256_or_si256(bad, n);
        }
        if (kinds & kDateKinds) {
            const __m256i ps = _mm256_cmpeq_epi8(prev, space);
            const __m256i mixed = _mm256_or_si256(_mm256_and_si256(pd, s), _mm256_and_si256(ps, d));
            __m256i n = _mm256_andnot_si256(_mm256_or_si256(d, s), Load32(mask(wDate8)));
            n = _mm256_or_si256(n, _mm256_and_si256(Load32(mask(wDateNext)), mixed));
            n = _mm256_or_si256(n, _mm256_andnot_si256(d, Load32(mask(wDigits))));
            bad = _mm256_or_si256(bad, n);
        }
    }
    if (kinds & (1u << wLogical)) {
        const __m256i low = _mm256_or_si256(x, _mm256_set1_epi8(kCaseBit));
        const __m256i ok = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(x, zero), _mm256_cmpeq_epi8(low, _mm256_set1_epi8('f'))),
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(low, _mm256_set1_epi8('n')),
                                            _mm256_cmpeq_epi8(low, _mm256_set1_epi8('t'))),
                            _mm256_cmpeq_epi8(low, _mm256_set1_epi8('y'))));
        bad = _mm256_or_si256(bad, _mm256_andnot_si256(ok, Load32(mask(wLogical))));
    }
    if (kinds & (1u << wMemoBlank))
        bad = _mm256_or_si256(bad, _mm256_andnot_si256(_mm256_cmpeq_epi8(x, space), Load32(mask(wMemoBlank))));
    if (kinds & (1u << wAlways)) bad = _mm256_or_si256(bad, Load32(mask(wAlways)));
    return bad;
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

}  // namespace

std::size_t RecordScreen::FirstFailingText(const std::uint8_t* p, std::size_t n, const std::array<bool, 256>& pass,
                                           screen::TextScreen text) {
    std::size_t i = 0;
    if (wideAllowed && HasAvx2()) {
        while (i < n) {
            i += FirstFlaggedBlockWide(p + i, n - i, text);
            const std::size_t block = std::min<std::size_t>(n - i, 2 * kWide);
            const std::size_t k = screen::FirstFailing(p + i, block, pass, text);
            if (k < block) return i + k;
            i += block;
        }
        return n;
    }
    return screen::FirstFailing(p, n, pass, text);
}

__attribute__((target("avx2"))) void RecordScreen::SuspectsWide(const std::uint8_t* bytes, std::size_t groups,
                                                                std::vector<std::uint32_t>& out) const {
    static_assert(sizeof(WideBlock::mask) == 32 * kMasks);
    const std::size_t nBlocks = wide_.size();
    const TextBytes32 text = Spread(text_);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* start = bytes + g * groupBytes_;
        __m256i bad = _mm256_setzero_si256();
        for (std::size_t k = 0; k < nBlocks; ++k)
            bad = _mm256_or_si256(bad, BlockBad32(wide_[k].mask[0].data(), wide_[k].kinds, start + k * kWide, text));
        if (_mm256_testz_si256(bad, bad)) continue;
        // The records of the flagged bytes, in order.
        const auto base = static_cast<std::uint32_t>(g * groupRecords_);
        std::size_t last = groupRecords_;  // none yet
        for (std::size_t k = 0; k < nBlocks; ++k) {
            auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                BlockBad32(wide_[k].mask[0].data(), wide_[k].kinds, start + k * kWide, text)));
            while (bits != 0) {
                const std::size_t at = k * kWide + static_cast<std::size_t>(__builtin_ctz(bits));
                bits &= bits - 1;
                const std::size_t r = at / recLen_;
                if (r < groupRecords_ && r != last) {
                    out.push_back(base + static_cast<std::uint32_t>(r));
                    last = r;
                }
            }
        }
    }
}
#else
void RecordScreen::SuspectsWide(const std::uint8_t*, std::size_t, std::vector<std::uint32_t>&) const {}
std::size_t RecordScreen::FirstFailingText(const std::uint8_t* p, std::size_t n, const std::array<bool, 256>& pass,
                                           screen::TextScreen text) {
    return screen::FirstFailing(p, n, pass, text);
}
#endif
