#include "check/scan/ExtendedScreen.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "check/scan/Isa.h"
#include "dbf/ByteOrder.h"
#include "dbf/ExtendedCodec.h"


namespace {


// The high byte of a float: bits 0-6 are the top of the exponent.
constexpr std::uint8_t kExponentTop = 0x7F;
// The day guard: byte 3 zero and byte 2 in kDayHighFirst..kDayHighLast give
// days inside the calendar whatever bytes 0 and 1 hold.
constexpr std::uint8_t kDayHighFirst = 0x01, kDayHighLast = 0x0F;
static_assert(dbf::kFirstDayNumber <= std::int64_t{kDayHighFirst} << 16);
static_assert(dbf::kLastDayNumber >= (std::int64_t{kDayHighLast} << 16 | 0xFFFF));
constexpr std::size_t kDayHighByte = 2, kDayTopByte = 3;


std::atomic<bool> wideAllowed{true};

using isa::HasAvx2;

// A set of byte values b with (b >> 4) in high and (b & 15) in low, a bit
// each.
struct Product {
    std::uint16_t high = 0, low = 0;
    constexpr bool Has(unsigned b) const { return (high >> (b >> 4) & 1) && (low >> (b & 15) & 1); }
    constexpr int Size() const { return std::popcount(high) * std::popcount(low); }
    bool operator==(const Product&) const = default;
};
constexpr std::size_t kMaxClasses = 8;  // bits of a class byte
constexpr std::uint16_t kAllNibbles = 0xFFFF;
// The classes every table has.
constexpr Product kNonZeroHigh{0xFFFE, kAllNibbles};       // 0x10..0xFF
constexpr Product kNonZeroLow{0x0001, 0xFFFE};             // 0x01..0x0F
constexpr Product kZero{0x0001, 0x0001};                   // 0x00
constexpr Product kExponentAllOnes{0x8080, 0x8000};        // 0x7F, 0xFF
static_assert(kExponentAllOnes.Has(kExponentTop) && kExponentAllOnes.Has(0x80 | kExponentTop));

}  // namespace

void ExtendedScreen::AllowWide(bool allow) { wideAllowed = allow; }

// The text bytes that fail (0x00 ends a text and passes) as products of sets
// of high and low four bits, as few as the class byte has room for beside
// the fixed ones: the rows (high four bits) with the same failing low bits
// form one product; while too many, the two whose union adds the fewest
// bytes are joined (never so that 0x00 is taken in while another join is
// left). Then each position's failing bytes lie in the classes it names.
bool ExtendedScreen::BuildClasses(const std::vector<FieldPlace>& fields, const std::array<bool, 256>& textPass) {
    std::vector<Product> classes = {kNonZeroHigh, kNonZeroLow, kZero, kExponentAllOnes};
    std::vector<Product> text;
    for (unsigned h = 0; h < 16; ++h) {
        std::uint16_t low = 0;
        for (unsigned l = 0; l < 16; ++l) {
            const unsigned b = h << 4 | l;
            if (b != 0 && !textPass[b]) low = static_cast<std::uint16_t>(low | 1u << l);
        }
        if (low == 0) continue;
        auto same = std::find_if(text.begin(), text.end(), [&](const Product& p) { return p.low == low; });
        if (same != text.end())
            same->high = static_cast<std::uint16_t>(same->high | 1u << h);
        else
            text.push_back({static_cast<std::uint16_t>(1u << h), low});
    }
    auto distinct = [&] {
        std::size_t n = classes.size();
        for (std::size_t i = 0; i < text.size(); ++i)
            if (std::find(classes.begin(), classes.end(), text[i]) == classes.end() &&
                std::find(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i), text[i]) ==
                    text.begin() + static_cast<std::ptrdiff_t>(i))
                ++n;
        return n;
    };
    while (distinct() > kMaxClasses) {
        std::size_t bi = 0, bj = 1;
        long best = -1;
        for (std::size_t i = 0; i < text.size(); ++i)
            for (std::size_t j = i + 1; j < text.size(); ++j) {
                const Product u{static_cast<std::uint16_t>(text[i].high | text[j].high),
                                static_cast<std::uint16_t>(text[i].low | text[j].low)};
                long cost = u.Size() - text[i].Size() - text[j].Size();
                if (u.Has(0)) cost += 1L << 20;
                if (best < 0 || cost < best) {
                    best = cost;
                    bi = i;
                    bj = j;
                }
            }
        text[bi] = {static_cast<std::uint16_t>(text[bi].high | text[bj].high),
                    static_cast<std::uint16_t>(text[bi].low | text[bj].low)};
        text.erase(text.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    for (const Product& p : text)
        if (std::find(classes.begin(), classes.end(), p) == classes.end()) classes.push_back(p);
    if (classes.size() > kMaxClasses) return false;

    auto bitOf = [&](const Product& p) {
        return static_cast<std::uint8_t>(1u << (std::find(classes.begin(), classes.end(), p) - classes.begin()));
    };
    std::uint8_t textBits = 0;
    for (const Product& p : text) textBits = static_cast<std::uint8_t>(textBits | bitOf(p));
    const std::uint8_t nonZero = bitOf(kNonZeroHigh) | bitOf(kNonZeroLow);
    const std::uint8_t dayHigh = bitOf(kNonZeroHigh) | bitOf(kZero);  // 0x01..0x0F hold the guard
    static_assert(kDayHighFirst == 0x01 && kDayHighLast == 0x0F);
    const std::uint8_t always = nonZero | bitOf(kZero);
    const std::uint8_t exponent = bitOf(kExponentAllOnes);

    highClasses_.fill(0);
    lowClasses_.fill(0);
    for (std::size_t c = 0; c < classes.size(); ++c)
        for (unsigned k = 0; k < 16; ++k) {
            if (classes[c].high >> k & 1) highClasses_[k] = static_cast<std::uint8_t>(highClasses_[k] | 1u << c);
            if (classes[c].low >> k & 1) lowClasses_[k] = static_cast<std::uint8_t>(lowClasses_[k] | 1u << c);
        }

    classes_.assign(narrow_.size(), {});
    guarded_.assign(narrow_.size() * kBlock / 8, 0);
    failClasses_ = guardClasses_ = 0;
    auto set = [&](std::size_t at, std::uint8_t bits) {
        std::uint8_t& m = classes_[at / kBlock][at % kBlock];
        m = static_cast<std::uint8_t>(m | bits);
        failClasses_ = static_cast<std::uint8_t>(failClasses_ | bits);
    };
    auto guard = [&](std::size_t at, std::uint8_t bits) {
        std::uint8_t& m = classes_[at / kBlock][at % kBlock];
        m = static_cast<std::uint8_t>(m | bits);
        guardClasses_ = static_cast<std::uint8_t>(guardClasses_ | bits);
        guarded_[at / 8] = static_cast<std::uint8_t>(guarded_[at / 8] | 1u << (at % 8));
    };
    for (std::size_t r = 0; r < groupRecords_; ++r)
        for (const FieldPlace& f : fields) {
            const std::size_t at = r * recLen_ + f.offset;
            switch (f.kind) {
                case Kind::Text:
                    for (std::size_t k = 0; k < f.len; ++k) set(at + k, textBits);
                    break;
                case Kind::FloatHigh: set(at + f.len - 1, exponent); break;
                case Kind::Day:
                    guard(at + kDayHighByte, dayHigh);
                    guard(at + kDayTopByte, nonZero);
                    break;
                case Kind::Extended80: break;  // the word pass
                case Kind::Zero:
                    for (std::size_t k = 0; k < f.len; ++k) set(at + k, nonZero);
                    break;
                case Kind::Always: set(at, always); break;
            }
        }
    // Every byte value that may fail at a position lies in its classes.
    auto classesOf = [&](unsigned b) { return static_cast<std::uint8_t>(highClasses_[b >> 4] & lowClasses_[b & 15]); };
    for (unsigned b = 1; b < 256; ++b)
        if (!textPass[b] && (classesOf(b) & textBits) == 0) return false;
    return true;
}

bool ExtendedScreen::Build(const std::vector<FieldPlace>& fields, std::size_t recLen,
                           const std::array<bool, 256>& textPass, screen::TextScreen text) {
    ready_ = wideReady_ = false;
    narrowPieces_.clear();
    wideRuns_.clear();
    narrow_.clear();
    classes_.clear();
    guarded_.clear();
    dayAt_.clear();
    realAt_.clear();
    dayRecord_.clear();
    realRecord_.clear();
#if DBFCHECK_SSE2
    if (recLen == 0) return false;
    for (const FieldPlace& f : fields) {
        const std::size_t need = f.kind == Kind::Day          ? dbf::kDayNumberSize
                                 : f.kind == Kind::Extended80 ? dbf::kExtended80Size
                                                              : 1;
        if (f.offset < 1 || f.len < need || f.offset + f.len > recLen) return false;
    }
    recLen_ = recLen;
    text_ = text;
    const screen::Group group = screen::GroupOf(recLen, kBlock);
    groupRecords_ = group.records;
    groupBytes_ = group.bytes;
    narrow_.resize((groupRecords_ * recLen + kBlock - 1) / kBlock);
    auto at = [&](std::size_t pos) -> NarrowMasks& { return narrow_[pos / kBlock]; };
    // A byte passes when ((b & keep) - low) <= span; the default keeps
    // nothing and passes every byte.
    auto range = [&](std::size_t pos, std::uint8_t keep, std::uint8_t low, std::uint8_t span) {
        NarrowMasks& m = at(pos);
        m.keep[pos % kBlock] = keep;
        m.low[pos % kBlock] = low;
        m.span[pos % kBlock] = span;
        m.hasRange[pos % kBlock / screen::kPiece] = true;
    };
    auto guard = [&](std::size_t pos, std::uint8_t keep, std::uint8_t low, std::uint8_t span) {
        NarrowMasks& m = at(pos);
        m.guardKeep[pos % kBlock] = keep;
        m.guardLow[pos % kBlock] = low;
        m.guardSpan[pos % kBlock] = span;
        m.hasGuard[pos % kBlock / screen::kPiece] = true;
    };
    for (std::size_t r = 0; r < groupRecords_; ++r)
        for (const FieldPlace& f : fields) {
            const std::size_t pos = r * recLen + f.offset;
            switch (f.kind) {
                case Kind::Text:
                    for (std::size_t k = 0; k < f.len; ++k) {
                        at(pos + k).text[(pos + k) % kBlock] = 0xFF;
                        at(pos + k).hasText[(pos + k) % kBlock / screen::kPiece] = true;
                    }
                    break;
                case Kind::FloatHigh: range(pos + f.len - 1, kExponentTop, 0, kExponentTop - 1); break;
                case Kind::Day:
                    guard(pos + kDayHighByte, 0xFF, kDayHighFirst, kDayHighLast - kDayHighFirst);
                    guard(pos + kDayTopByte, 0xFF, 0, 0);
                    dayAt_.push_back(static_cast<std::uint32_t>(pos));
                    dayRecord_.push_back(static_cast<std::uint8_t>(r));
                    break;
                case Kind::Extended80:
                    realAt_.push_back(static_cast<std::uint32_t>(pos + kRealWordOffset));
                    realRecord_.push_back(static_cast<std::uint8_t>(r));
                    break;
                case Kind::Zero:
                    for (std::size_t k = 0; k < f.len; ++k) range(pos + k, 0xFF, 0, 0);
                    break;
                case Kind::Always: range(pos, 0, 1, 0); break;  // (0 - 1) > 0: never passes
            }
        }
    auto pad = [](std::vector<std::uint32_t>& at, std::vector<std::uint8_t>& record) {
        while (!at.empty() && at.size() % kWordLanes != 0) {
            at.push_back(at.back());
            record.push_back(record.back());
        }
    };
    pad(dayAt_, dayRecord_);
    pad(realAt_, realRecord_);
    for (std::size_t k = 0; k < narrow_.size(); ++k)
        for (std::size_t h = 0; h < kBlock / screen::kPiece; ++h)
            if (narrow_[k].hasRange[h] || narrow_[k].hasText[h] || narrow_[k].hasGuard[h])
                narrowPieces_.push_back(static_cast<std::uint32_t>(k * kBlock + h * screen::kPiece));
    ready_ = true;
    wideReady_ = HasAvx2() && BuildClasses(fields, textPass);
    for (std::size_t k = 0; wideReady_ && k < classes_.size(); ++k)
        if (std::any_of(classes_[k].begin(), classes_[k].end(), [](std::uint8_t c) { return c != 0; })) {
            if (wideRuns_.empty() || wideRuns_.back().end != k)
                wideRuns_.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k)});
            ++wideRuns_.back().end;
        }
#else
    (void)fields;
    (void)recLen;
    (void)textPass;
    (void)text;
#endif
    return ready_;
}

void ExtendedScreen::Suspects(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint32_t>& out) const {
    if (!ready_) {
        for (std::size_t r = 0; r < count; ++r) out.push_back(static_cast<std::uint32_t>(r));
        return;
    }
    const std::size_t groups = count / groupRecords_;
    if (wideReady_ && wideAllowed)
        SuspectsWide(bytes, groups, out);
    else
        SuspectsNarrow(bytes, groups, out);
    for (std::size_t r = groups * groupRecords_; r < count; ++r) out.push_back(static_cast<std::uint32_t>(r));
}

void ExtendedScreen::AddGroupRecords(const std::uint8_t* bits, std::size_t nBits, std::size_t base,
                                     std::uint64_t records, std::vector<std::uint32_t>& out) const {
    const std::size_t nBytes = bits ? nBits / 8 : 0;
    for (std::size_t w = 0; w < nBytes; w += 8) {
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < 8 && w + k < nBytes; ++k) word |= std::uint64_t{bits[w + k]} << (8 * k);
        while (word != 0) {
            const std::size_t r = (w * 8 + static_cast<std::size_t>(std::countr_zero(word))) / recLen_;
            word &= word - 1;
            if (r < groupRecords_) records |= std::uint64_t{1} << r;
        }
    }
    for (; records != 0; records &= records - 1)
        out.push_back(static_cast<std::uint32_t>(base + static_cast<std::size_t>(std::countr_zero(records))));
}

// The vector forms tell first whether any word of a group fails (most
// groups pass); this then which records hold one.
std::uint64_t ExtendedScreen::WordSuspects(const std::uint8_t* group, bool days) const {
    std::uint64_t records = 0;
    for (std::size_t k = 0; days && k < dayAt_.size(); ++k)
        if (DayFails(dbf::LoadU32(group + dayAt_[k]))) records |= std::uint64_t{1} << dayRecord_[k];
    for (std::size_t k = 0; k < realAt_.size(); ++k)
        if (RealFails(dbf::LoadU32(group + realAt_[k]))) records |= std::uint64_t{1} << realRecord_[k];
    return records;
}

