#include "platform/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d%02d%02d", ymd.year, ymd.month, ymd.day);
    double frac = dt - std::floor(dt);
    long long ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000) ms = 86399999;
    if (ms > 0) {
        long long s = ms / 1000;
        n += std::snprintf(buf + n, sizeof buf - n, " %02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
        if (ms % 1000) std::snprintf(buf + n, sizeof buf - n, ".%03lld", ms % 1000);
    }
    return buf;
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
