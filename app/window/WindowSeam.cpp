#include "app/window/WindowSeam.h"

#include "app/window/Cp1251.h"
#include "app/window/MessageBoxes.h"
#include "app/window/TForm1.h"

void WindowSeam::ShowStatus(const plat::Variant& value, const std::string& prefix) {
    form_.ShowProgress(value, prefix);
}

bool WindowSeam::AskYesNo(const std::string& text) {
    form_.FlushStatus();  // the box comes up over the latest status text
    return win::AskYesNoBox(win::FromWin(text));
}

void WindowSeam::SetStartEnabled(bool enabled) { form_.SetStartEnabled(enabled); }

bool WindowSeam::WaitStep(std::uint32_t ms) { return form_.WaitStep(ms); }

void WindowSeam::WaitEnded() { form_.LeaveWait(); }

void WindowSeam::Warn(const std::string& text) {
    form_.FlushStatus();
    win::ShowWarningBox(win::FromWin(text));
}
