// Threads that check runs of records of the standard layout and keep the
// entries of their faulty records, for a scan whose runs are mostly faulty:
// there the field checks and the entries' copies cost the scan far more than
// reading the runs. The scan hands each run over (a copy of its bytes) and
// takes the runs back in the order it handed them over, each with the
// entries of its faulty records in record order: the entries a check of the
// run on the scan's own thread would have made, in that order. A run is
// checked whole by one thread, with a check and an arena of that thread's
// own. While the oldest run is not done, the scan's thread checks a run that
// no thread has taken yet rather than wait.
//
// Only for records whose entries are their stored bytes alone (no memo
// field, the stored texts inside the record after its status byte) and whose
// checked bytes lie there too.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "check/CellList.h"
#include "check/scan/RecordScreen.h"
#include "check/scan/StoredRecordCheck.h"

class EntryWorkers {
public:
    // The entry of a faulty record: its index in its run, its cells.
    struct Entry {
        std::uint32_t index = 0;
        CellList cells;
    };
    // A run handed over, once checked.
    struct Run {
        std::uint32_t first = 0;  // record number of its first record
        std::size_t count = 0;
        std::vector<Entry> entries;
        // An entry that could not be made (no memory): the index of its
        // record and the error; the records after it are not checked.
        std::exception_ptr error;
        std::uint32_t errorAt = 0;

        // Internal: the run's bytes (with readable bytes before and after them)
        // and its state.
        std::vector<std::uint8_t> bytes;
        enum class State : std::uint8_t { Waiting, Checking, Done } state = State::Waiting;
    };

    // check: the table's field checks, copied for each thread; source, cells,
    // storedBegin, storedEnd: as for CellList::Arena; recLen: the records'
    // length; threads: threads besides the scan's.
    EntryWorkers(const StoredRecordCheck& check, std::shared_ptr<const CellList::TextSource> source,
                 std::size_t cells, std::size_t storedBegin, std::size_t storedEnd, std::size_t recLen,
                 unsigned threads);
    // Stops the threads; the entries handed out stay valid.
    ~EntryWorkers();
    EntryWorkers(const EntryWorkers&) = delete;
    EntryWorkers& operator=(const EntryWorkers&) = delete;

    // Runs handed over and not yet taken back.
    std::size_t Pending() const { return pending_; }
    // Whether Hand would wait for room: the oldest run must be taken first.
    bool Full() const { return pending_ >= limit_; }
    // Hands over count records (recLen bytes each at bytes, the first one
    // record number first); not when Full.
    void Hand(std::uint32_t first, const std::uint8_t* bytes, std::size_t count);
    // The oldest run handed over, checked; it stays valid until Drop. Only
    // while Pending.
    Run& Oldest();
    // Done with the oldest run.
    void Drop();

private:
    struct Worker {
        Worker(const StoredRecordCheck& c, std::shared_ptr<const CellList::TextSource> source, std::size_t cells,
               std::size_t storedBegin, std::size_t storedEnd, std::size_t n);
        StoredRecordCheck check;
        CellList::Arena arena;
        std::vector<std::uint32_t> errPos;
        std::bitset<256> faulty, memoFields;
        std::vector<RecordScreen::Flag> flags;
    };
    void CheckRun(Worker& w, Run& run) const;
    void Work(std::size_t index);
    // The oldest run that waits for a thread, or nullptr; under the lock.
    Run* NextWaiting();

    const std::size_t recLen_;
    const std::size_t limit_;  // runs handed over at most at a time
    std::vector<std::unique_ptr<Worker>> workers_;  // [0]: the scan's own
    std::size_t pending_ = 0;

    std::mutex mutex_;
    std::condition_variable waiting_, done_;
    std::deque<std::unique_ptr<Run>> runs_;  // oldest first
    std::vector<std::unique_ptr<Run>> spare_;  // runs taken back, their storage kept
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
