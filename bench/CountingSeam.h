// The window side of the interactive scan, connected to nothing but counters:
// the status texts are counted, never shown.
#pragma once

#include <cstdint>
#include <string>

#include "check/CheckerUi.h"

namespace bench {

class CountingSeam : public CheckerUi {
public:
    CountingSeam() { SetRecordStride(kDrawnRecordStride); }  // as the window asks
    void ShowStatus(const plat::Variant&, const std::string&) override { ++statusCalls; }
    bool AskYesNo(const std::string&) override {
        ++questions;
        return true;
    }
    void SetStartEnabled(bool) override {}

    std::uint64_t statusCalls = 0;
    std::uint64_t questions = 0;
};

}  // namespace bench
