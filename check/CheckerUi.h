// What the record checker needs of the window in interactive mode: the status
// sink, the start button and the Yes/No warning box. The window fills it; tests
// fill it with a recorder. The checker itself knows nothing of any toolkit.
#pragma once

#include <cstdint>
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
    // One step of a wait for a table that another program holds, of about
    // ms milliseconds; false gives the wait up (the operator cancelled it).
    // The default sleeps and never gives up.
    virtual bool WaitStep(std::uint32_t ms);
    // The wait is over, either way.
    virtual void WaitEnded() {}
    // A warning box that only informs (one button).
    virtual void Warn(const std::string& text) { (void)text; }

    // The scan's status for each record it reads: prefix and the record's
    // number through ShowStatus, for every stride-th record and for the last
    // one (RecordsDone). Inline and without a text, so that a sink that
    // draws only a few times a second costs the scan next to nothing.
    void RecordRead(std::uint32_t recNo, const std::string& prefix) {
        if (--untilNext_ != 0) {
            pending_ = recNo;
            return;
        }
        untilNext_ = stride_;
        pending_ = 0;
        ++shown_;
        ShowStatus(plat::Variant::FromInt(recNo), prefix);
    }
    // The scan has ended: the last record read is shown if it was not.
    void RecordsDone(const std::string& prefix) {
        untilNext_ = stride_;
        if (pending_ == 0) return;
        const std::uint32_t last = pending_;
        pending_ = 0;
        ShowStatus(plat::Variant::FromInt(last), prefix);
    }
    // The statuses RecordRead has shown so far (the sink may do anything
    // in them, also change the table's files).
    std::uint64_t RecordStatusesShown() const { return shown_; }
    // Records that RecordRead would pass over before it shows one.
    std::uint32_t RecordsBeforeStatus() const { return untilNext_ - 1; }
    // As RecordRead for n records up to lastRecNo, n at most RecordsBeforeStatus().
    void SkipRecords(std::uint32_t n, std::uint32_t lastRecNo) {
        if (n == 0) return;
        untilNext_ -= n;
        pending_ = lastRecNo;
    }
    // 1 (the default): every record is shown.
    void SetRecordStride(std::uint32_t stride) { stride_ = untilNext_ = stride > 0 ? stride : 1; }

private:
    std::uint32_t stride_ = 1, untilNext_ = 1;
    std::uint32_t pending_ = 0;  // a record read and not shown; 0 for none (records count from 1)
    std::uint64_t shown_ = 0;
};

// The record stride of a sink that draws at most ten times a second: a scan
// reads far more than 1024 records in a tenth of a second.
inline constexpr std::uint32_t kDrawnRecordStride = 1024;

// The window (or a test) in interactive mode; not used in the batch run.
extern CheckerUi* CheckerSeam;
// The batch run's progress line at a terminal, or nullptr; gets only the
// status of the scan (the batch run never asks).
extern CheckerUi* BatchSeam;
