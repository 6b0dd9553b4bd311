#include "app/ExtendedRecordCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "app/ContentRules.h"
#include "dbf/ByteOrder.h"
#include "dbf/CodePageTable.h"
#include "dbf/ExtendedCodec.h"

namespace {

constexpr std::size_t kMemoRefSize = 4;
constexpr std::uint8_t kCodePageDosToWin = 1;
constexpr std::uint8_t kCodePageWinToDos = 2;

std::uint8_t Converted(std::uint8_t codePage, std::uint8_t b) {
    if (codePage == kCodePageDosToWin) return dbf::kDosToWinTable[b];
    if (codePage == kCodePageWinToDos) return dbf::kWinToDosTable[b];
    return b;
}

}  // namespace

ExtendedRecordCheck::ExtendedRecordCheck(const dbf::TDBF_Fields& fields, std::size_t bufferSize,
                                         std::uint8_t codePage) {
    for (unsigned b = 0; b < 256; ++b) {
        const char c = static_cast<char>(Converted(codePage, static_cast<std::uint8_t>(b)));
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
            case 'C': f.kind = Kind::Chars; break;
            case 'M':
                if (!whole || e.Size != kMemoRefSize) continue;
                f.kind = Kind::Memo;
                break;
            case 'D':
                if (!whole || e.Size != dbf::kDayNumberSize) continue;
                f.kind = Kind::Date;
                break;
            case 'N':
                if (e.Dec == 0) continue;  // an integer, or the empty text
                if (!whole || !dbf::IsFloatSize(e.Size)) continue;
                f.kind = Kind::Fixed;
                break;
            case 'L': continue;  // "T" or "F", or the empty text
            default: f.kind = Kind::Exact; break;
        }
        fields_.push_back(f);
        first_ = std::min(first_, f.offset);
        end_ = std::max(end_, f.offset + f.size);
    }
}

bool ExtendedRecordCheck::Check(const std::uint8_t* record, std::bitset<256>& exact) const {
    bool any = false;
    for (const Field& f : fields_) {
        const std::uint8_t* p = record + f.offset;
        bool pass = false;
        switch (f.kind) {
            case Kind::Chars: {
                const void* nul = std::memchr(p, 0, f.size);
                const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : f.size;
                pass = screen::FirstFailing(p, n, textPass_, screen_) == n;
                break;
            }
            case Kind::Memo: pass = dbf::LoadU32(p) == 0; break;
            case Kind::Date: {
                const auto day = static_cast<std::int32_t>(dbf::LoadU32(p));
                pass = day >= dbf::kFirstDayNumber && day <= dbf::kLastDayNumber;
                break;
            }
            case Kind::Fixed: pass = std::isfinite(dbf::DecodeFloat(std::span<const std::uint8_t>(p, f.size))); break;
            case Kind::Exact: break;
        }
        if (!pass) {
            exact.set(f.index);
            any = true;
        }
    }
    return any;
}
