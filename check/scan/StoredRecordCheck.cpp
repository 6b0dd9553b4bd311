#include "check/scan/StoredRecordCheck.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "check/ContentRules.h"
#include "check/scan/ByteScreen.h"
#include "check/scan/RecordScreen.h"
#include "check/scan/Vector128.h"
#include "dbf/DbfFormat.h"
#include "dbf/FieldText.h"

namespace {

using dbf::kTypeMemo;
constexpr std::size_t kDateWidth = kDateDigits;  // the date rule's digits

using screen::kPiece;
using screen::Position;
constexpr std::size_t kWindow = 64;  // bytes classified for numbers and dates at a time

// The stored bytes of a field up to the first 0x00.
std::string_view StoredView(const std::uint8_t* p, std::size_t n) {
    const void* nul = std::memchr(p, 0, n);
    const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : n;
    return {reinterpret_cast<const char*>(p), len};
}

[[maybe_unused]] std::uint64_t LowBits(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

}  // namespace

StoredRecordCheck::StoredRecordCheck(const dbf::TDBF_Fields& fields, std::size_t bufferSize, std::uint8_t codePage)
    : bufferSize_(bufferSize), conversion_(&dbf::ReadingTable(codePage)) {
    // The byte classes come from the rules themselves, one byte at a time.
    for (unsigned b = 0; b < 256; ++b) {
        const char converted = static_cast<char>((*conversion_)[b]);
        memoPass_[b] = CheckText(std::string_view(&converted, 1)) == 0;
        textClass_[b] = b == 0 ? kEnd : memoPass_[b] ? kPass : kFail;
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
        f.len = e.Len;
        f.storedText = inCatalogue && e.FieldType != kTypeMemo;
        switch (inCatalogue ? RuleOf(e.FieldType) : FieldRule::None) {
        case FieldRule::Text: f.kind = e.FieldType == kTypeMemo ? Kind::Memo : Kind::Text; break;
        case FieldRule::Date: f.kind = Kind::Date; break;
        case FieldRule::Logical: f.kind = Kind::Logical; break;
        case FieldRule::Numeric: f.kind = Kind::Numeric; break;
        case FieldRule::None: f.kind = Kind::None; break;
        }
    }
    first_ = bufferSize_;
    for (const Field& f : fields_) {
        if (f.kind == Kind::None || f.avail == 0) continue;
        first_ = std::min(first_, f.offset);
        end_ = std::max(end_, f.offset + f.avail);
    }
    SetUpQuick();
    memoScreen_.Build(memoPass_, quick_ ? &textScreen_ : nullptr);
}

void StoredRecordCheck::AddStoredText(const std::uint8_t* record, std::size_t i, std::uint32_t errPos,
                                      CellList::Builder& cells) const {
    const Field& f = fields_[i];
    if (f.avail == 0) {  // no byte of it in the buffer: the empty text
        cells.AddSpace(0, errPos);
        return;
    }
    const std::string_view stored = StoredView(record + f.offset, f.avail);
    auto* out = reinterpret_cast<std::uint8_t*>(cells.AddSpace(stored.size(), errPos));
    const auto* in = reinterpret_cast<const std::uint8_t*>(stored.data());
    const std::uint8_t* table = conversion_->data();
    for (std::size_t k = 0, n = stored.size(); k < n; ++k) out[k] = table[in[k]];
}

std::size_t StoredRecordCheck::StoredTextBegin() const {
    std::size_t begin = bufferSize_;
    for (const Field& f : fields_)
        if (f.storedText && f.avail > 0) begin = std::min(begin, f.offset);
    return std::min(begin, StoredTextEnd());
}

std::size_t StoredRecordCheck::StoredTextEnd() const {
    std::size_t end = 0;
    for (const Field& f : fields_)
        if (f.storedText && f.avail > 0) end = std::max(end, f.offset + f.avail);
    return end;
}

// Memo texts are tested by the memo screen (MemoScreen), with the text
// screen of the quick tests where they have one.
std::uint32_t StoredRecordCheck::MemoTextFault(std::string_view stored) const {
    const std::size_t n = stored.size();
    const std::size_t i = MemoFirstFault(reinterpret_cast<const std::uint8_t*>(stored.data()), n);
    return i < n ? Position(i) : 0;
}

std::size_t StoredRecordCheck::MemoFirstFault(const std::uint8_t* p, std::size_t n) const {
    return memoScreen_.FirstFailing(p, n);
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
        // A reference of blanks before any 0x00 stays the field's own text;
        // any other stands for the memo's text.
        for (std::size_t i = 0; i < f.avail && p[i] != 0; ++i) {
            if (!dbf::IsFieldBlank(static_cast<char>(p[i]))) {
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

bool StoredRecordCheck::ExactFieldCheck(std::size_t i, const std::uint8_t* record, std::uint32_t* errPos,
                                        std::bitset<256>& faulty, std::bitset<256>& memoFields) const {
    bool memoText = false;
    const std::uint32_t pos = ExactFault(fields_[i], record, memoText);
    if (memoText) memoFields.set(i);
    if (pos == 0) return false;
    faulty.set(i);
    errPos[i] = pos;
    return true;
}

bool StoredRecordCheck::ExactCheck(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                                   std::bitset<256>& memoFields) {
    bool any = false;
    for (std::size_t i = 0; i < fields_.size(); ++i) any = ExactFieldCheck(i, record, errPos, faulty, memoFields) || any;
    return any;
}

// ---- the quick tests ------------------------------------------------------------

void StoredRecordCheck::SetUpQuick() {
#if DBFCHECK_SSE2
    if (bufferSize_ < kPiece) return;  // the exact rules only
    // Every byte that fails or ends a text must be flagged.
    std::array<bool, 256> textPass{};
    for (unsigned b = 0; b < 256; ++b) textPass[b] = textClass_[b] == kPass;
    if (!screen::CoverFailing(textPass, textScreen_)) return;  // the exact rules only

    // Loads stay inside the buffer: one that would reach past its end is
    // moved back to end with it.
    auto loadAt = [&](std::size_t at) { return std::min(at, bufferSize_ - kPiece); };

    std::vector<bool> textByte(bufferSize_, false);
    std::vector<std::pair<std::size_t, std::size_t>> classified;  // (offset, field): N of 1-64 bytes, D of 8 or more
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        switch (f.kind) {
        case Kind::Text:
            textFields_.push_back(i);
            for (std::size_t k = f.offset; k < f.offset + f.avail; ++k) textByte[k] = true;
            break;
        case Kind::Numeric:
            if (f.avail > 0 && f.avail <= kWindow)
                classified.emplace_back(f.offset, i);
            else
                otherFields_.push_back(i);
            break;
        case Kind::Date:
            if (f.avail >= kDateWidth)
                classified.emplace_back(f.offset, i);
            else
                otherFields_.push_back(i);
            break;
        case Kind::Logical: logicalFields_.push_back(i); break;
        case Kind::Memo:
            if (f.avail > 0 && f.avail <= kPiece)
                memoRefs_.push_back(i);
            else
                otherFields_.push_back(i);
            break;
        case Kind::None: break;
        }
    }
    std::size_t loads = 0;
    for (std::size_t c = 0; c * kPiece < bufferSize_; ++c) {
        const std::size_t at = loadAt(c * kPiece);
        bool any = false;
        for (std::size_t k = c * kPiece; k < std::min(bufferSize_, (c + 1) * kPiece); ++k) any = any || textByte[k];
        if (!any) continue;
        if (textRuns_.empty() || textRuns_.back().at + textRuns_.back().pieces * kPiece != at)
            textRuns_.push_back({at, 0});
        ++textRuns_.back().pieces;
        ++loads;
        for (std::size_t k = at; k < at + kPiece; ++k) textOthers_.push_back(textByte[k] ? 0x00 : 0xFF);
    }
    textBits_.resize(loads);
    // C fields lie side by side: each byte of one belongs to it alone.
    textFieldAt_.assign(bufferSize_, 0);
    std::vector<bool> claimed(bufferSize_, false);
    for (std::size_t i : textFields_) {
        const Field& f = fields_[i];
        for (std::size_t k = f.offset; k < f.offset + f.avail; ++k) {
            if (claimed[k]) return;  // the exact rules only
            claimed[k] = true;
            textFieldAt_[k] = static_cast<std::uint8_t>(i);
        }
    }

    // Windows of up to 64 bytes from the first field not yet in one.
    std::sort(classified.begin(), classified.end());
    std::size_t base = 0, end = 0;
    std::vector<std::size_t> members;
    auto closeWindow = [&] {
        if (members.empty()) return;
        NumberWindow w;
        w.pieces = (end - base + kPiece - 1) / kPiece;
        if (w.pieces * kPiece > bufferSize_) {
            otherFields_.insert(otherFields_.end(), members.begin(), members.end());
        } else {
            w.at = std::min(base, bufferSize_ - w.pieces * kPiece);
            for (std::size_t i : members) {
                const Field& f = fields_[i];
                Classified c;
                c.field = i;
                c.shift = static_cast<unsigned>(f.offset - w.at);
                c.date = f.kind == Kind::Date;
                c.exactWidth = f.avail == kDateWidth;
                c.valid = LowBits(c.date ? kDateWidth : f.avail);
                c.pointBit = !c.date && f.avail > f.dec ? std::uint64_t{1} << (f.avail - f.dec - 1) : 0;
                w.fields.push_back(c);
                if (c.date) {
                    w.dates |= c.valid << c.shift;
                    continue;
                }
                w.numbers |= c.valid << c.shift;
                w.pointOk |= c.pointBit << c.shift;
                for (unsigned k = 0; k < 6; ++k) {
                    const std::size_t step = std::size_t{1} << k;
                    if (f.avail > step) w.sameField[k] |= LowBits(f.avail - step) << (c.shift + step);
                }
            }
            numberWindows_.push_back(std::move(w));
        }
        members.clear();
    };
    for (const auto& [offset, i] : classified) {
        const Field& f = fields_[i];
        const std::size_t fieldEnd = offset + (f.kind == Kind::Date ? kDateWidth : f.avail);
        if (members.empty() || fieldEnd > base + kWindow) {
            closeWindow();
            base = offset;
            end = fieldEnd;
        }
        members.push_back(i);
        end = std::max(end, fieldEnd);
    }
    closeWindow();
    quick_ = true;

    // The record screen, for records whose checked fields lie whole inside
    // the record after the status byte.
    std::vector<RecordScreen::FieldPlace> places;
    const std::size_t recLen = bufferSize_ - 1;
    for (const Field& f : fields_) {
        if (f.kind == Kind::None || f.len == 0) continue;
        if (f.offset < 1 || f.offset + f.len > recLen) return;
        RecordScreen::FieldPlace place;
        place.offset = f.offset;
        place.len = f.len;
        place.dec = f.dec;
        switch (f.kind) {
            case Kind::Text: place.kind = RecordScreen::Kind::Text; break;
            case Kind::Memo: place.kind = RecordScreen::Kind::Memo; break;
            case Kind::Date: place.kind = RecordScreen::Kind::Date; break;
            case Kind::Logical: place.kind = RecordScreen::Kind::Logical; break;
            case Kind::Numeric: place.kind = RecordScreen::Kind::Numeric; break;
            case Kind::None: break;
        }
        places.push_back(place);
    }
    if (!screen_.Build(places, recLen, textScreen_, logicalPass_)) return;
    // Fields lie side by side; the index of a field fits a byte below kNoField.
    fieldAt_.assign(bufferSize_, kNoField);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        if (f.kind == Kind::None) continue;
        for (std::size_t k = f.offset; k < f.offset + f.len; ++k) {
            if (fieldAt_[k] != kNoField) return;
            fieldAt_[k] = static_cast<std::uint8_t>(i);
        }
    }
    flagsReady_ = true;
#endif
}

// Each flagged byte sends its field to the exact rule once; in a C field the
// first flagged byte that ends or fails the text decides it (see
// TextFaults). A flag for the whole record, or on a byte of no field, sends
// the record to Check.
bool StoredRecordCheck::CheckFlagged(const std::uint8_t* record, const RecordScreen::Flag* first,
                                     const RecordScreen::Flag* end, std::uint32_t* errPos, std::bitset<256>& faulty,
                                     std::bitset<256>& memoFields) {
    std::bitset<256> decided;
    bool any = false;
    for (const RecordScreen::Flag* flag = first; flag != end; ++flag) {
        const std::size_t at = flag->offset;
        const std::uint8_t i = at < fieldAt_.size() ? fieldAt_[at] : kNoField;
        if (i == kNoField) {
            faulty.reset();
            memoFields.reset();
            return Check(record, errPos, faulty, memoFields);
        }
        if (decided.test(i)) continue;
        const Field& f = fields_[i];
        if (f.kind == Kind::Text) {
            const std::uint8_t c = textClass_[record[at]];
            if (c == kPass) continue;
            decided.set(i);
            if (c == kEnd) continue;
            faulty.set(i);
            errPos[i] = static_cast<std::uint32_t>(at - f.offset + 1);
            any = true;
            continue;
        }
        decided.set(i);
        any = ExactFieldCheck(i, record, errPos, faulty, memoFields) || any;
    }
    return any;
}

#if DBFCHECK_SSE2

using V = vec::V16;

// True when the classes do not show that the field passes; then the exact
// rule decides.
//   D: the first 8 bytes are digits, or the field is exactly 8 spaces.
//   N: every byte is a space, minus, point or digit (so no 0x00), at most
//   one minus, and either there is no digit and no point, or the spaces
//   and the minus all stand before the first digit and a point, if any,
//   stands after it, at the one place it may (followed by exactly dec
//   bytes). That is the numeric rule for such a text.
bool StoredRecordCheck::MayFail(const Classified& c, std::uint64_t digits, std::uint64_t spaces,
                                std::uint64_t minus, std::uint64_t points) {
    const std::uint64_t d = (digits >> c.shift) & c.valid, s = (spaces >> c.shift) & c.valid;
    if (c.date) return d != c.valid && !(s == c.valid && c.exactWidth);
    const std::uint64_t m = (minus >> c.shift) & c.valid, p = (points >> c.shift) & c.valid;
    if ((d | s | m | p) != c.valid || (m & (m - 1)) != 0) return true;
    if (d == 0) return p != 0;
    const std::uint64_t firstDigit = d & (~d + 1);
    if ((s | m) >= firstDigit) return true;
    return p != 0 && (p != c.pointBit || p < firstDigit);
}


// The C fields' flagged bytes, one bit each per load (a byte of no C field
// is never flagged); then TextFault on the flagged bytes only: every byte
// that fails or ends a text is flagged, so in each field the first flagged
// byte that does decides. The loads go up the record (the last one, moved
// back to end with the buffer, brings only bytes seen before and after), so
// a field's first such byte is met before any later one.
bool StoredRecordCheck::TextFaults(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty) {
    const screen::sse2::TextBytes flags = screen::sse2::Spread(textScreen_);
    const std::uint8_t* others = textOthers_.data();
    std::uint16_t* bits = textBits_.data();
    unsigned flagged = 0;
    for (const TextRun& run : textRuns_) {
        const std::uint8_t* p = record + run.at;
        for (std::size_t k = 0; k < run.pieces; ++k, p += kPiece, others += kPiece) {
            const auto b = static_cast<std::uint16_t>(V::Bits(V::AndNot(V::Load(others), screen::sse2::FlaggedText(V::Load(p), flags))));
            *bits++ = b;
            flagged |= b;
        }
    }
    if (flagged == 0) return false;
    std::bitset<256> decided;
    bool any = false;
    bits = textBits_.data();
    for (const TextRun& run : textRuns_) {
        for (std::size_t k = 0; k < run.pieces; ++k) {
            for (unsigned b = *bits++; b != 0; b &= b - 1) {
                const std::size_t i = run.at + k * kPiece + static_cast<std::size_t>(std::countr_zero(b));
                const std::size_t f = textFieldAt_[i];
                if (decided.test(f)) continue;
                const std::uint8_t c = textClass_[record[i]];
                if (c == kPass) continue;
                decided.set(f);
                if (c == kEnd) continue;
                faulty.set(f);
                errPos[f] = static_cast<std::uint32_t>(i - fields_[f].offset + 1);
                any = true;
            }
        }
    }
    return any;
}

void StoredRecordCheck::Classify(const std::uint8_t* record, const NumberWindow& w, std::uint64_t& d,
                                 std::uint64_t& s, std::uint64_t& m, std::uint64_t& p) const {
    const V::T zero = V::Set1('0'), nine = V::Set1(9), space = V::Set1(' '), minus = V::Set1('-'), point = V::Set1('.');
    for (std::size_t k = 0; k < w.pieces; ++k) {
        const V::T x = V::Load(record + w.at + k * kPiece);
        const unsigned shift = static_cast<unsigned>(k * kPiece);
        d |= std::uint64_t{V::Bits(V::AtMost(V::Sub(x, zero), nine))} << shift;
        s |= std::uint64_t{V::Bits(V::Eq(x, space))} << shift;
        m |= std::uint64_t{V::Bits(V::Eq(x, minus))} << shift;
        p |= std::uint64_t{V::Bits(V::Eq(x, point))} << shift;
    }
}

bool StoredRecordCheck::QuickCheck(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                                   std::bitset<256>& memoFields) {
    bool any = false;
    auto note = [&](std::size_t i, std::uint32_t pos) {
        if (pos == 0) return;
        faulty.set(i);
        errPos[i] = pos;
        any = true;
    };

    any = TextFaults(record, errPos, faulty);

    for (const NumberWindow& w : numberWindows_) {
        std::uint64_t d = 0, s = 0, m = 0, p = 0;
        Classify(record, w, d, s, m, p);
        // Bits that show a field may fail: in an N field a byte that is no
        // digit, space, minus or point; a space or minus at or after a
        // digit, a second minus, a point not after a digit or not at its
        // place; in a D field a byte of the first 8 that is no digit.
        // "After a digit" and "after a minus" spread the bits upwards
        // within each field, doubling the distance at every step.
        const std::uint64_t* same = w.sameField;
        std::uint64_t afterDigit = d & w.numbers;
        std::uint64_t afterMinus = (m << 1) & same[0];
        for (unsigned k = 0; k < 6; ++k) {
            afterDigit |= (afterDigit << (1u << k)) & same[k];
            afterMinus |= (afterMinus << (1u << k)) & same[k];
        }
        const std::uint64_t mayFail =
            (w.numbers & ~(d | s | m | p)) | ((s | m) & afterDigit) | (m & afterMinus) |
            (p & w.numbers & ~(afterDigit & w.pointOk)) | (w.dates & ~d);
        if (mayFail == 0) continue;
        for (const Classified& c : w.fields) {
            if (((mayFail >> c.shift) & c.valid) == 0) continue;
            if (!MayFail(c, d, s, m, p)) continue;
            const Field& f = fields_[c.field];
            const std::string_view text = StoredView(record + f.offset, f.avail);
            note(c.field, c.date ? CheckDate(text) : CheckNumeric(text, f.dec));
        }
    }

    for (std::size_t i : logicalFields_) {
        const Field& f = fields_[i];
        const std::uint8_t b = f.avail > 0 ? record[f.offset] : 0;
        if (b != 0 && !logicalPass_[b]) note(i, 1);
    }
    // A memo reference of spaces only (no memo) passes at once.
    for (std::size_t i : memoRefs_) {
        const Field& f = fields_[i];
        const std::size_t at = std::min(f.offset, bufferSize_ - kPiece);
        const std::uint64_t all = LowBits(f.avail) << (f.offset - at);
        if ((std::uint64_t{V::Bits(V::Eq(V::Load(record + at), V::Set1(' ')))} & all) == all) continue;
        bool memoText = false;
        note(i, ExactFault(f, record, memoText));
        if (memoText) memoFields.set(i);
    }
    for (std::size_t i : otherFields_) {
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
