// The record screen's plan, made once per table in portable code: the masks
// of the 16-byte form (its kernel in Sse2Kernels.cpp) and the byte classes
// (ClassKernels.h; kernels in Ssse3Kernels.cpp and Avx2Kernels.cpp), and the
// choice of the form by the processor (Isa.h).
#include "check/scan/RecordScreen.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "check/ContentRules.h"
#include "check/scan/Isa.h"

namespace {

using scan::kWide;

using isa::HasAvx2;
using isa::HasSsse3;

}  // namespace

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
template <class Set>
void RecordScreen::MarkFields(const std::vector<FieldPlace>& fields, Set set) {
    for (const FieldPlace& f : fields) {
        for (std::size_t k = 0; k < f.len; ++k) {
            const std::size_t at = f.offset + k;
            switch (f.kind) {
                case Kind::Text: set(kText, at); break;
                case Kind::Memo: set(kMemoBlank, at); break;
                case Kind::Logical:
                    if (k == 0) set(kLogical, at);
                    break;
                case Kind::Numeric:
                    set(kNumber, at);
                    if (k > 0) set(kNumberNext, at);
                    if (k + 1 == f.len) set(kNumberLast, at);
                    if (f.len > f.dec && k + 1 == f.len - f.dec && k > 0) set(kPointOk, at);
                    break;
                case Kind::Date:
                    if (k >= kDateDigits) break;
                    if (f.len == kDateDigits) {
                        set(kDate8, at);
                        if (k > 0) set(kDateNext, at);
                    } else if (f.len > kDateDigits) {
                        set(kDigits, at);
                    } else {
                        set(kAlways, at);  // too short for the date's digits: the field checks decide
                    }
                    break;
            }
        }
    }
}

bool RecordScreen::Build(const std::vector<FieldPlace>& fields, std::size_t recLen, screen::TextScreen text,
                         const std::array<bool, 256>& logicalPass) {
    ready_ = wideReady_ = false;
    blocks_.clear();
    plan_ = scan::ClassPlan{};
#if DBFCHECK_SSE2
    for (unsigned b = 1; b < 256; ++b) {
        const auto low = static_cast<std::uint8_t>(b | kCaseBit);
        const bool vectorPass = std::find(kLogicalLower.begin(), kLogicalLower.end(), low) != kLogicalLower.end();
        if (logicalPass[b] != vectorPass) return false;
    }
    if (recLen == 0) return false;
    for (const FieldPlace& f : fields)
        if (f.offset < 1 || f.offset + f.len > recLen) return false;
    recLen_ = recLen;
    text_ = text;
    blocks_.resize((recLen + screen::kPiece - 1) / screen::kPiece);
    MarkFields(fields, [&](Mask m, std::size_t at) {
        Block& b = blocks_[at / screen::kPiece];
        b.mask[m][at % screen::kPiece] = 0xFF;
        b.kinds |= 1u << m;
    });
    ready_ = true;
    BuildWide(fields, logicalPass);
#else
    (void)fields;
    (void)recLen;
    (void)text;
    (void)logicalPass;
#endif
    return ready_;
}

namespace {

using namespace scan;

// The pair table's entry of (code of the byte before, code of the byte): the
// neighbour rules of numbers and dates that the pair fails.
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

}  // namespace

void RecordScreen::BuildWide(const std::vector<FieldPlace>& fields, const std::array<bool, 256>& logicalPass) {
    if (!HasAvx2() && !HasSsse3()) return;
    ClassTables t;
    auto is = [](std::string_view set) {  // bytes of a literal, which outlives the lambda
        return [set](unsigned b) { return b != 0 && set.find(static_cast<char>(b)) != std::string_view::npos; };
    };
    const auto digit = [](unsigned b) { return b >= '0' && b <= '9'; };
    // The letters a logical field passes with, as two rectangles of nibbles:
    // the rows of each share one pattern of low nibbles (F N f n, T Y t y).
    std::array<unsigned, 16> rowLetters{};
    for (unsigned b = 1; b < 256; ++b)
        if (logicalPass[b]) rowLetters[b >> 4] |= 1u << (b & 0x0F);
    std::vector<unsigned> patterns;
    for (unsigned row : rowLetters)
        if (row != 0 && std::find(patterns.begin(), patterns.end(), row) == patterns.end()) patterns.push_back(row);
    if (patterns.size() > 2) return;
    auto letters = [&](std::size_t k) {
        return [&, k](unsigned b) { return k < patterns.size() && b != 0 && rowLetters[b >> 4] == patterns[k] && logicalPass[b]; };
    };
    bool rectangles = AddRectangle(t.low, t.high, kCode0, is(" .")) &&
                      AddRectangle(t.low, t.high, kCode1, is("-.")) &&
                      AddRectangle(t.low, t.high, kDigitByte, digit) &&
                      AddRectangle(t.low, t.high, kLogicalA, letters(0)) &&
                      AddRectangle(t.low, t.high, kLogicalB, letters(1)) &&
                      AddRectangle(t.low, t.high, kLogicalZero, [](unsigned b) { return b == 0; });
    // The flagged text bytes; more than a byte of classes: the 16-byte
    // form of the masks only.
    if (!rectangles || !RowClasses([&](unsigned b) { return screen::Flags(text_, static_cast<std::uint8_t>(b)); },
                                  t.textLow, t.textHigh))
        return;
    for (unsigned before = 0; before < 4; ++before)
        for (unsigned code = 0; code < 4; ++code) t.pair[before << 2 | code] = PairFails(before, code);
    scan::ClassPlan& plan = plan_;
    plan.tables = t;
    plan.recLen = recLen_;

    const screen::Group group = screen::GroupOf(recLen_, kWide);
    plan.groupRecords = group.records;
    plan.groupBytes = group.bytes;
    const std::size_t span = (plan.groupRecords * recLen_ + kWide - 1) / kWide * kWide;
    std::vector<unsigned> kinds(span, 0);
    for (std::size_t r = 0; r < plan.groupRecords; ++r)
        MarkFields(fields, [&](Mask m, std::size_t at) { kinds[r * recLen_ + at] |= 1u << m; });
    plan.vectors.assign(span / kWide, WideVector{});
    for (std::size_t at = 0; at < span; ++at) {
        WideVector& v = plan.vectors[at / kWide];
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
    plan.kinds.assign(plan.vectors.size(), kVectorFree);
    for (std::size_t at = 0; at < span; ++at) {
        const WideVector& v = plan.vectors[at / kWide];
        const std::size_t k = at % kWide;
        std::uint8_t& kind = plan.kinds[at / kWide];
        if (v.text[k] != 0) kind |= kVectorText;
        if (v.pass[k] != 0 || v.expect[k] != 0xFF || v.pairs[k] != 0) kind |= kVectorRules;
    }
    wideReady_ = true;
}

RecordScreen::Form RecordScreen::FormInUse() const {
    if (!wideReady_) return Form::Masks16;
    if (wideAllowed_ && HasAvx2()) return Form::Classes32;
    if (classesAllowed_ && HasSsse3()) return Form::Classes16;
    return Form::Masks16;
}

std::size_t RecordScreen::GroupRecords() const { return FormInUse() == Form::Masks16 ? 1 : plan_.groupRecords; }

void RecordScreen::Suspects(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint32_t>& out) const {
    std::size_t done = 0;
    const Form form = FormInUse();
    if (form != Form::Masks16) {
        const std::size_t groups = count / plan_.groupRecords;
#if DBFCHECK_AVX2
        if (form == Form::Classes32) avx2::Suspects(plan_, bytes, groups, out);
#endif
#if DBFCHECK_SSSE3
        if (form == Form::Classes16) ssse3::Suspects(plan_, bytes, groups, out);
#endif
        done = groups * plan_.groupRecords;
    }
    SuspectsNarrow(bytes, done, count - done, out);
}

void RecordScreen::FlaggedBytes([[maybe_unused]] const std::uint8_t* bytes, std::size_t count, std::vector<Flag>& out) const {
    std::size_t done = 0;
    if (FlagsBytes()) {
        const std::size_t groups = count / plan_.groupRecords;
#if DBFCHECK_AVX2
        avx2::Flags(plan_, bytes, groups, out);
#endif
        done = groups * plan_.groupRecords;
    }
    for (std::size_t r = done; r < count; ++r) out.push_back({static_cast<std::uint32_t>(r), kWholeRecord});
}

