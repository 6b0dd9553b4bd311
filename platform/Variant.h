// The variant value at the table interface: empty, text, Boolean, 64-bit
// integer, double, or date-time (the day-count double of Clock.h).
// Texts are byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace plat {

enum class VarKind { Empty, Text, Bool, Int, Double, DateTime };

class Variant {
public:
    Variant() = default;
    Variant(const char* text) : kind_(VarKind::Text), text_(text) {}
    Variant(std::string text) : kind_(VarKind::Text), text_(std::move(text)) {}

    static Variant FromBool(bool b) { return Variant(VarKind::Bool, b, 0, 0); }
    static Variant FromInt(std::int64_t i) { return Variant(VarKind::Int, false, i, 0); }
    static Variant FromDouble(double d) { return Variant(VarKind::Double, false, 0, d); }
    static Variant FromDateTime(double dt) { return Variant(VarKind::DateTime, false, 0, dt); }

    VarKind Kind() const { return kind_; }
    bool IsEmpty() const { return kind_ == VarKind::Empty; }
    bool IsText() const { return kind_ == VarKind::Text; }

    const std::string& Text() const { return text_; }  // the text of a Text value
    std::string& Text() { return text_; }
    bool Bool() const { return b_; }
    std::int64_t Int() const { return i_; }
    double Double() const { return d_; }  // also the day count of a DateTime

    // The generic conversion to text: a text as it is; an integer in
    // decimal; a double as the shortest text that reads back to the same
    // double, with '.' as the decimal point; a date-time as YYYYMMDD, followed
    // by " HH:MM:SS" and ".zzz" milliseconds when it has a time part; a
    // Boolean as "T" or "F"; an empty value as the empty text.
    std::string ToText() const;

private:
    Variant(VarKind kind, bool b, std::int64_t i, double d) : kind_(kind), b_(b), i_(i), d_(d) {}

    VarKind kind_ = VarKind::Empty;
    std::string text_;
    bool b_ = false;
    std::int64_t i_ = 0;
    double d_ = 0;
};

}  // namespace plat
