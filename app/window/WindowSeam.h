// The record checker's view of the window: progress texts go to the status
// bar at a bounded paint rate, the record-count question to the Yes/No
// warning box, the start button's state to Btn.
#pragma once

#include "check/CheckerUi.h"

class TForm1;

class WindowSeam : public CheckerUi {
public:
    explicit WindowSeam(TForm1& form) : form_(form) {}
    void ShowStatus(const plat::Variant& value, const std::string& prefix) override;
    bool AskYesNo(const std::string& text) override;
    void SetStartEnabled(bool enabled) override;
    bool WaitStep(std::uint32_t ms) override;
    void WaitEnded() override;
    void Warn(const std::string& text) override;

private:
    TForm1& form_;
};
