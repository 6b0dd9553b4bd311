#include "app/StoredRecordCheck.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define DBFCHECK_SSE2 1
#else
#define DBFCHECK_SSE2 0
#endif

#include "app/RecordChecker.h"

namespace {

constexpr char kMemoType = 'M';
constexpr std::uint8_t kCodePageDosToWin = 1;
constexpr std::uint8_t kCodePageWinToDos = 2;
constexpr std::uint8_t kBlankMax = 0x20;  // a memo reference of bytes up to 0x20 is blank
constexpr std::size_t kDateWidth = 8;

constexpr std::size_t kPiece = 16;       // bytes classified at a time
constexpr std::size_t kWordBits = 64;    // bits of one word of a class bit vector
constexpr std::size_t kPiecesPerWord = kWordBits / kPiece;
constexpr std::size_t kMaxClassified = kWordBits;  // longest N field classified
constexpr std::uint8_t kLowLast = 0x1F;  // bytes up to this one are flagged
constexpr std::uint8_t kDel = 0x7F;
constexpr unsigned kHighFirst = 0x80;

const dbf::ByteTable& ConversionOf(std::uint8_t codePage) {
    static constexpr dbf::ByteTable kIdentity = [] {
        dbf::ByteTable t{};
        for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(b);
        return t;
    }();
    if (codePage == kCodePageDosToWin) return dbf::kDosToWinTable;
    if (codePage == kCodePageWinToDos) return dbf::kWinToDosTable;
    return kIdentity;
}

// The stored bytes of a field up to the first 0x00.
std::string_view StoredView(const std::uint8_t* p, std::size_t n) {
    const void* nul = std::memchr(p, 0, n);
    const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : n;
    return {reinterpret_cast<const char*>(p), len};
}

// Bits [off, off + len) of a bit vector, len at most 64; the vector has a
// spare word after the last one in use.
std::uint64_t Bits(const std::vector<std::uint64_t>& v, std::size_t off, std::size_t len) {
    const std::size_t w = off / kWordBits, s = off % kWordBits;
    std::uint64_t x = v[w] >> s;
    if (s != 0 && s + len > kWordBits) x |= v[w + 1] << (kWordBits - s);
    return len >= kWordBits ? x : x & ((std::uint64_t{1} << len) - 1);
}

bool AnyBits(const std::vector<std::uint64_t>& v, std::size_t off, std::size_t len) {
    while (len > 0) {
        const std::size_t take = std::min(len, kWordBits);
        if (Bits(v, off, take) != 0) return true;
        off += take;
        len -= take;
    }
    return false;
}

void SetBits(std::vector<std::uint64_t>& v, std::size_t off, std::size_t len) {
    for (std::size_t i = off; i < off + len; ++i) v[i / kWordBits] |= std::uint64_t{1} << (i % kWordBits);
}

}  // namespace

StoredRecordCheck::StoredRecordCheck(const dbf::TDBF_Fields& fields, std::size_t bufferSize, std::uint8_t codePage)
    : bufferSize_(bufferSize), conversion_(&ConversionOf(codePage)) {
    // The byte classes come from the rules themselves, one byte at a time.
    for (unsigned b = 0; b < 256; ++b) {
        const char converted = static_cast<char>((*conversion_)[b]);
        textClass_[b] = b == 0 ? kEnd : CheckText(std::string_view(&converted, 1)) == 0 ? kPass : kFail;
        const char stored = static_cast<char>(b);
        logicalPass_[b] = CheckLogical(std::string_view(&stored, 1)) == 0;
    }

    const std::uint8_t n = fields.Count;
    fields_.resize(n);
    for (std::uint8_t i = 0; i < n; ++i) {
        const dbf::TDBF_FieldRec e = dbf::FieldInfo(fields, i);
        Field& f = fields_[i];
        const bool inCatalogue = i < fields.Items.size();  // GetValue gives the empty text otherwise
        f.dec = e.Dec;
        // GetValue takes the field's bytes up to the end of the buffer only.
        f.offset = e.Offset;
        f.avail = f.offset < bufferSize_ ? std::min<std::size_t>(e.Len, bufferSize_ - f.offset) : 0;
        f.storedText = inCatalogue && e.FieldType != kMemoType;
        switch (inCatalogue ? RuleOf(e.FieldType) : FieldRule::None) {
        case FieldRule::Text: f.kind = e.FieldType == kMemoType ? Kind::Memo : Kind::Text; break;
        case FieldRule::Date: f.kind = Kind::Date; break;
        case FieldRule::Logical: f.kind = Kind::Logical; break;
        case FieldRule::Numeric: f.kind = Kind::Numeric; break;
        case FieldRule::None: f.kind = Kind::None; break;
        }
    }
    SetUpQuick();
}

void StoredRecordCheck::StoredText(const std::uint8_t* record, std::size_t i, std::string& text) const {
    const Field& f = fields_[i];
    text.assign(StoredView(record + std::min(f.offset, bufferSize_), f.avail));
    dbf::ConvertInPlace(text, *conversion_);
}

bool StoredRecordCheck::Check(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                              std::bitset<256>& memoFields) {
    return quick_ ? QuickCheck(record, errPos, faulty, memoFields) : ExactCheck(record, errPos, faulty, memoFields);
}

// ---- exact rules on the stored bytes ------------------------------------------

std::uint32_t StoredRecordCheck::TextFault(const std::uint8_t* p, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = textClass_[p[i]];
        if (c == kEnd) return 0;
        if (c == kFail) return static_cast<std::uint32_t>(i + 1);
    }
    return 0;
}

std::uint32_t StoredRecordCheck::ExactFault(const Field& f, const std::uint8_t* record, bool& memoText) const {
    const std::uint8_t* p = record + std::min(f.offset, bufferSize_);
    memoText = false;
    switch (f.kind) {
    case Kind::None: return 0;
    case Kind::Text: return TextFault(p, f.avail);
    case Kind::Memo:
        // A reference of blanks (bytes up to 0x20) before any 0x00 stays the
        // field's own text; any other stands for the memo's text.
        for (std::size_t i = 0; i < f.avail && p[i] != 0; ++i) {
            if (p[i] > kBlankMax) {
                memoText = true;
                return 0;
            }
        }
        return TextFault(p, f.avail);
    case Kind::Date: return CheckDate(StoredView(p, f.avail));
    case Kind::Logical: return f.avail == 0 || p[0] == 0 || logicalPass_[p[0]] ? 0 : 1;
    case Kind::Numeric: return CheckNumeric(StoredView(p, f.avail), f.dec);
    }
    return 0;
}

bool StoredRecordCheck::ExactCheck(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                                   std::bitset<256>& memoFields) {
    bool any = false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        bool memoText = false;
        const std::uint32_t pos = ExactFault(fields_[i], record, memoText);
        if (memoText) memoFields.set(i);
        if (pos != 0) {
            faulty.set(i);
            errPos[i] = pos;
            any = true;
        }
    }
    return any;
}

// ---- the quick classification ------------------------------------------------

void StoredRecordCheck::SetUpQuick() {
#if DBFCHECK_SSE2
    // Every byte that fails or ends a text must be flagged: those below 0x80
    // must be up to 0x1F or 0x7F (no conversion moves them), those from 0x80
    // up lie in one span.
    int first = -1, last = -1;
    for (unsigned b = 0; b < 256; ++b) {
        if (textClass_[b] == kPass) continue;
        if (b >= kHighFirst) {
            if (first < 0) first = static_cast<int>(b);
            last = static_cast<int>(b);
        } else if (b > kLowLast && b != kDel) {
            return;  // not covered: the exact rules only
        }
    }
    // No such byte from 0x80 up: the span [0, 0] adds nothing to the bytes up to 0x1F.
    highFirst_ = first < 0 ? 0 : static_cast<std::uint8_t>(first);
    highSpan_ = first < 0 ? 0 : static_cast<std::uint8_t>(last - first);

    chunks_ = (bufferSize_ + kPiece - 1) / kPiece;
    const std::size_t words = (chunks_ + kPiecesPerWord - 1) / kPiecesPerWord + 1;
    for (auto* v : {&flagged_, &digits_, &spaces_, &minus_, &points_, &textMask_}) v->assign(words, 0);
    numberChunk_.assign(chunks_, 0);
    auto markPieces = [&](std::size_t off, std::size_t len) {
        for (std::size_t c = off / kPiece; c < chunks_ && c * kPiece < off + len; ++c) numberChunk_[c] = 1;
    };
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        switch (f.kind) {
        case Kind::Text:
            textFields_.push_back(i);
            SetBits(textMask_, f.offset, f.avail);
            break;
        case Kind::Numeric:
            numericFields_.push_back(i);
            if (f.avail > 0 && f.avail <= kMaxClassified) markPieces(f.offset, f.avail);
            break;
        case Kind::Date:
            dateFields_.push_back(i);
            if (f.avail >= kDateWidth) markPieces(f.offset, kDateWidth);
            break;
        case Kind::Logical: logicalFields_.push_back(i); break;
        case Kind::Memo: memoFields_.push_back(i); break;
        case Kind::None: break;
        }
    }
    quick_ = true;
#endif
}

#if DBFCHECK_SSE2

void StoredRecordCheck::Classify(const std::uint8_t* record) {
    const __m128i lowLast = _mm_set1_epi8(static_cast<char>(kLowLast));
    const __m128i del = _mm_set1_epi8(static_cast<char>(kDel));
    const __m128i highFirst = _mm_set1_epi8(static_cast<char>(highFirst_));
    const __m128i highSpan = _mm_set1_epi8(static_cast<char>(highSpan_));
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i point = _mm_set1_epi8('.');
    // x <= limit, unsigned
    auto atMost = [](__m128i x, __m128i limit) { return _mm_cmpeq_epi8(_mm_min_epu8(x, limit), x); };
    auto mask = [](__m128i m) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))); };

    std::uint64_t f = 0, d = 0, s = 0, m = 0, p = 0;
    for (std::size_t c = 0; c < chunks_; ++c) {
        const std::size_t at = c * kPiece;
        __m128i x;
        if (at + kPiece <= bufferSize_) {
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + at));
        } else {
            std::uint8_t tail[kPiece] = {};
            std::memcpy(tail, record + at, bufferSize_ - at);
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
        }
        const unsigned shift = static_cast<unsigned>((c % kPiecesPerWord) * kPiece);
        const __m128i text = _mm_or_si128(_mm_or_si128(atMost(x, lowLast), _mm_cmpeq_epi8(x, del)),
                                          atMost(_mm_sub_epi8(x, highFirst), highSpan));
        f |= mask(text) << shift;
        if (numberChunk_[c]) {
            d |= mask(atMost(_mm_sub_epi8(x, zero), nine)) << shift;
            s |= mask(_mm_cmpeq_epi8(x, space)) << shift;
            m |= mask(_mm_cmpeq_epi8(x, minus)) << shift;
            p |= mask(_mm_cmpeq_epi8(x, point)) << shift;
        }
        if ((c + 1) % kPiecesPerWord == 0 || c + 1 == chunks_) {
            const std::size_t w = c / kPiecesPerWord;
            flagged_[w] = f;
            digits_[w] = d;
            spaces_[w] = s;
            minus_[w] = m;
            points_[w] = p;
            f = d = s = m = p = 0;
        }
    }
}

// A number field of 1 to 64 bytes whose bytes are all spaces, minus signs,
// points and digits (so also without 0x00) passes exactly when
//   it has no digit: no point and at most one minus;
//   else: spaces and at most one minus only before the first digit, and at
//   most one point, after the first digit, at the one place it may stand
//   (followed by exactly dec bytes).
// Any other field goes to the rule itself, which finds the position.
std::uint32_t StoredRecordCheck::QuickNumericFault(const Field& f, const std::uint8_t* record) const {
    const std::size_t n = f.avail;
    if (n > 0 && n <= kMaxClassified) {
        const std::uint64_t valid = n == kWordBits ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        const std::uint64_t d = Bits(digits_, f.offset, n), s = Bits(spaces_, f.offset, n);
        const std::uint64_t m = Bits(minus_, f.offset, n), p = Bits(points_, f.offset, n);
        if ((d | s | m | p) == valid && (m & (m - 1)) == 0) {
            if (d == 0) {
                if (p == 0) return 0;
            } else {
                const unsigned first = static_cast<unsigned>(std::countr_zero(d));
                const std::uint64_t pointBit = n > f.dec ? std::uint64_t{1} << (n - f.dec - 1) : 0;
                if ((s >> first) == 0 && (m >> first) == 0 && (p == 0 || (p == pointBit && (p >> first) > 1)))
                    return 0;
            }
        }
    }
    return CheckNumeric(StoredView(record + std::min(f.offset, bufferSize_), n), f.dec);
}

// A date field passes at once when its first 8 bytes are digits, or when it
// is exactly 8 spaces.
std::uint32_t StoredRecordCheck::QuickDateFault(const Field& f, const std::uint8_t* record) const {
    constexpr std::uint64_t kAll = (std::uint64_t{1} << kDateWidth) - 1;
    if (f.avail >= kDateWidth) {
        if (Bits(digits_, f.offset, kDateWidth) == kAll) return 0;
        if (f.avail == kDateWidth && Bits(spaces_, f.offset, kDateWidth) == kAll) return 0;
    }
    return CheckDate(StoredView(record + std::min(f.offset, bufferSize_), f.avail));
}

bool StoredRecordCheck::QuickCheck(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                                   std::bitset<256>& memoFields) {
    Classify(record);
    bool any = false;
    auto note = [&](std::size_t i, std::uint32_t pos) {
        if (pos == 0) return;
        faulty.set(i);
        errPos[i] = pos;
        any = true;
    };

    std::uint64_t textHit = 0;
    for (std::size_t w = 0; w < textMask_.size(); ++w) textHit |= flagged_[w] & textMask_[w];
    if (textHit != 0) {
        for (std::size_t i : textFields_) {
            const Field& f = fields_[i];
            if (AnyBits(flagged_, f.offset, f.avail)) note(i, TextFault(record + f.offset, f.avail));
        }
    }
    for (std::size_t i : numericFields_) note(i, QuickNumericFault(fields_[i], record));
    for (std::size_t i : dateFields_) note(i, QuickDateFault(fields_[i], record));
    for (std::size_t i : logicalFields_) {
        bool memoText = false;
        note(i, ExactFault(fields_[i], record, memoText));
    }
    for (std::size_t i : memoFields_) {
        bool memoText = false;
        note(i, ExactFault(fields_[i], record, memoText));
        if (memoText) memoFields.set(i);
    }
    return any;
}

#else

bool StoredRecordCheck::QuickCheck(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                                   std::bitset<256>& memoFields) {
    return ExactCheck(record, errPos, faulty, memoFields);
}

#endif
