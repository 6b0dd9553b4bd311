/*
 * Converts a Variant to text by its kind; a date-time that DecodeDate rejects is shown as a plain
 * number instead.
 */
#include "platform/Variant.h"

#include <charconv>
#include <cmath>

#include "platform/Clock.h"

namespace plat {

static std::string DoubleText(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

static std::string DateTimeText(double dt) {
    Ymd ymd;
    if (!DecodeDate(dt, ymd)) return DoubleText(dt);
    std::string text = CompactDateText(ymd);
    // floor keeps the fraction positive before day 0 as well: -1.25 gives 0.75.
    const double frac = dt - std::floor(dt);
    long long ms = std::llround(frac * static_cast<double>(kMsPerDay));
    // Rounding can reach a full day, as 0.9999999999 does, but the date text is already fixed, so
    // the time stops at the last millisecond.
    if (ms >= kMsPerDay) ms = kMsPerDay - 1;
    if (ms > 0) text += ' ' + TimeOfDayText(ms);
    return text;
}

std::string Variant::ToText() const {
    switch (kind_) {
        case VarKind::Empty: return std::string();
        case VarKind::Text: return text_;
        case VarKind::Bool: return b_ ? "T" : "F";
        case VarKind::Int: return std::to_string(i_);
        case VarKind::Double: return DoubleText(d_);
        case VarKind::DateTime: return DateTimeText(d_);
    }
    return std::string();
}

}  // namespace plat
