// What the record checker needs of the window in interactive mode: the status
// sink, the start button and the Yes/No warning box. The window fills it; tests
// fill it with a recorder. The checker itself knows nothing of any toolkit.
#pragma once

#include <string>

#include "platform/Variant.h"

class CheckerUi {
public:
    virtual ~CheckerUi() = default;
    // Shows prefix followed directly by value as text in the status bar.
    virtual void ShowStatus(const plat::Variant& value, const std::string& prefix) = 0;
    // The modal warning box with Yes and No, Yes the default. True for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // The start button's Enabled state.
    virtual void SetStartEnabled(bool enabled) = 0;
};

// The window (or a test) in interactive mode; not used in the batch run.
extern CheckerUi* CheckerSeam;
// The batch run's progress line at a terminal, or nullptr; gets only the
// status of the scan (the batch run never asks).
extern CheckerUi* BatchSeam;
