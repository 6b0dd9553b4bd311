// The window's side of the record checker in a test: answers the count
// question as told and counts the records the scan shows.
#pragma once

#include <cstdint>
#include <string>

#include "check/CheckerUi.h"

namespace robust {

class ScriptedUi : public CheckerUi {
public:
    explicit ScriptedUi(bool yes) : yes_(yes) {}
    void ShowStatus(const plat::Variant& value, const std::string&) override {
        if (value.Kind() == plat::VarKind::Int) ++recordsShown;
    }
    bool AskYesNo(const std::string&) override { return yes_; }
    void SetStartEnabled(bool) override {}
    std::uint64_t recordsShown = 0;

private:
    bool yes_;
};

}  // namespace robust
