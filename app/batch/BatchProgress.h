// The batch run's progress at the terminal: one status line, "table k of n,
// records read, its name" (the name last: a long one is cut at the
// terminal's edge), redrawn at most ten times a second and taken away
// at the end. Used only when standard error is a terminal; elsewhere the batch
// run writes nothing about its progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "check/CheckerUi.h"

class BatchProgress : public CheckerUi {
public:
    // tables: the number of tables the list names, 0 when not known.
    explicit BatchProgress(std::uint64_t tables);
    ~BatchProgress() override;
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    // Table number k (from 1) of the list begins; name is its path as
    // plat::PathInMessage marks it.
    void StartTable(std::uint64_t k, const std::string& name);

    // The record checker's status: an integer value is the number of the
    // record being read; other statuses are not shown.
    void ShowStatus(const plat::Variant& value, const std::string& prefix) override;
    // Never asked in the batch run; a table is not changed without consent.
    bool AskYesNo(const std::string&) override { return false; }
    void SetStartEnabled(bool) override {}

    // The status line for the current state (also for tests).
    std::string Line() const;

private:
    using Clock = std::chrono::steady_clock;
    void Draw();

    std::uint64_t tables_;
    std::uint64_t table_ = 0;
    std::string name_;
    std::int64_t records_ = 0;
    Clock::time_point lastDraw_{};
    bool drawn_ = false;
};
