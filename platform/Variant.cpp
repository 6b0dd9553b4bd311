#include "platform/Variant.h"

#include <charconv>
#include <cmath>

#include "platform/Clock.h"

namespace plat {

Variant Variant::FromBool(bool b) {
    Variant v;
    v.kind_ = VarKind::Bool;
    v.b_ = b;
    return v;
}
Variant Variant::FromInt(std::int64_t i) {
    Variant v;
    v.kind_ = VarKind::Int;
    v.i_ = i;
    return v;
}
Variant Variant::FromDouble(double d) {
    Variant v;
    v.kind_ = VarKind::Double;
    v.d_ = d;
    return v;
}
Variant Variant::FromDateTime(double dt) {
    Variant v;
    v.kind_ = VarKind::DateTime;
    v.d_ = dt;
    return v;
}

static std::string DoubleText(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

static std::string DateTimeText(double dt) {
    Ymd ymd;
    if (!DecodeDate(dt, ymd)) return DoubleText(dt);
    std::string text = CompactDateText(ymd);
    const double frac = dt - std::floor(dt);
    long long ms = std::llround(frac * static_cast<double>(kMsPerDay));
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
