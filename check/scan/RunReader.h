// Runs of whole records read straight from a table's .dbf for the scan, by
// the scan's own thread or by a few worker threads ahead of it.
//
// A run is about kRunBytes of records in a buffer whose address has the same
// remainder modulo kPageSize as the run's file offset (the kernel copies
// page-aligned runs fastest), with a zeroed page in front (the record screen
// reads the byte before a record) and kSlack zeroed bytes after the last
// record (vector loads may reach past it).
//
// With workers, each worker reads the next unclaimed stretch of kPieces runs
// (or fewer, where settling them costs far more than reading them)
// into a buffer of a ring, screening each run while it is in its cache; the
// scan takes the runs one by one in file order. The first stretch is read on
// the scan's thread and the workers start after it, once; where most records
// are suspects (PreferScanThread) they take no new stretch and the scan reads
// the stretches no worker has taken on its own thread, after those read ahead.
// What the scan sees is what the one-thread reader gives, run by run: the
// same records, the same end (the first run the file cannot fill when the
// scan comes to it ends the runs, also where the file was cut after a worker
// read the run), and an error of a read raised at the run whose read raised
// it, only when the scan comes to that run. No worker outlives the reader,
// and none starts a read after Finish.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/File.h"

// Worker threads for the runs of one table; 0 (the default) reads them on the
// scan's thread.
void SetRunWorkers(unsigned workers);
unsigned RunWorkers();
// What the program sets: of the CPUs the process may use (plat::UsableCpus),
// one is left to the scan's thread, at most three workers (more do not keep
// up with one scan), none on one CPU.
unsigned DefaultRunWorkers();
// The bytes of a run (RunReader::kRunBytes by default; tests make runs small
// so that small tables make many runs).
void SetRunBytes(std::size_t bytes);
// The workers of a reader start only where the runs left would take the
// scan's thread at least this long beyond the copy of their bytes, at the
// pace of its first runs (RunReader::kWorkersWorth by default), and take the
// runs from a few after that on. 0, for tests: they start after the first
// run wherever the records make enough runs, and take the runs from the
// next on.
void SetWorkersWorth(std::chrono::microseconds least);
// Workers between their first and their last step, of every reader (for tests).
unsigned RunWorkersAtWork();
// What every reader of the process has done so far (for tests and the
// benchmark): worker threads started, bytes of records read from files.
struct RunReaderTotals {
    std::uint64_t threadStarts = 0;
    std::uint64_t bytesRead = 0;
};
RunReaderTotals RunReaderDone();

class RunReader {
public:
    static constexpr std::size_t kRunBytes = 128u << 10;  // fits the processor's second-level cache
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kSlack = 64;
    // Runs given per run a worker reads: a worker's run costs a hand-over
    // between threads, which one of 128 KiB does not repay.
    static constexpr std::size_t kPieces = 16;
    // Below this the workers' start, their fresh buffers and the bytes'
    // trips between the caches cost about what they give.
    static constexpr std::chrono::microseconds kWorkersWorth{12000};

    // Appends the indexes of the records of a run (count of them) that must
    // go through the exact checks. Called by the workers, side by side: it
    // must keep no state of its own.
    using Screen = std::function<void(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint32_t>& out)>;
    // Called by a worker on the screen's suspects of each run it reads:
    // appends to out those it cannot settle on its thread (the others pass
    // every check) and returns what the settled ones depend on (given as
    // Run::settledNeeds). Each worker has one of its own: MakeSettle makes
    // them on the scan's thread, one per worker, when the workers start.
    using Settle = std::function<std::uint64_t(const std::uint8_t* bytes, std::size_t count,
                                               const std::vector<std::uint32_t>& suspects,
                                               std::vector<std::uint32_t>& out)>;
    using MakeSettle = std::function<Settle()>;
    static constexpr std::uint64_t kUnsettled = ~std::uint64_t{0};

    struct Run {
        std::uint32_t first = 0;  // record number of the first record
        const std::uint8_t* bytes = nullptr;
        std::size_t count = 0;
        // The screen's suspects, or nullptr where the reader does not screen.
        const std::vector<std::uint32_t>* suspects = nullptr;
        // Of those, the ones a worker did not settle, or nullptr where none
        // was asked to; and what the settled ones depend on (kUnsettled:
        // take suspects instead).
        const std::vector<std::uint32_t>* settled = nullptr;
        std::uint64_t settledNeeds = 0;
    };

    // The runs of records first..last (1-based, first <= last) of the .dbf
    // behind handle; each but the last holds a multiple of unit records where
    // the run's bytes allow. workers as RunWorkers(); fewer where the records
    // make few runs. screen, when given, is run on every run by the workers,
    // and then settle, when given, on its suspects, by two workers or more
    // (one that settles would do the scan's work while the scan waits for
    // it). A worker's run is
    // piecesPerRun runs given (1 to kPieces; fewer where settling a run's
    // suspects costs far more than reading it, so that the work is shared
    // out finely).
    RunReader(plat::FileHandle handle, std::uint64_t headerLen, std::size_t recLen, std::uint32_t first,
              std::uint32_t last, std::size_t unit, unsigned workers, Screen screen, MakeSettle settle = {},
              std::size_t piecesPerRun = kPieces);
    ~RunReader();
    RunReader(const RunReader&) = delete;
    RunReader& operator=(const RunReader&) = delete;

    // Workers at work now.
    unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }
    // Whether the workers settle the suspects (two workers or more).
    bool Settles() const { return workers_ > 0 && static_cast<bool>(makeSettle_); }

    // Where the scan reads the bytes of most records (most are suspects),
    // bytes read by another thread reach it through the caches slowly: the
    // workers then take no new worker's run, and the scan reads each one
    // that no worker has taken on its own thread, until it no longer prefers
    // it; the choice counts from the next worker's run on. The runs read
    // ahead are given as they are: none is read twice.
    void PreferScanThread(bool prefer);

    // The next run; false, leaving the last run given as it was (its bytes
    // stay readable until the reader is destroyed), at the end or when the
    // file yields fewer bytes than the run's records hold. An error of the
    // run's read is raised here.
    bool Next(Run& run);

    // Stops the workers and waits for them; Next gives no more runs.
    void Finish();

private:
    struct Buffer {
        explicit Buffer(std::size_t recordBytes);
        std::unique_ptr<std::uint8_t[]> raw;
        std::uint8_t* data = nullptr;  // the first page boundary in raw
        std::size_t bytes = 0;         // of raw
    };
    // A worker's run: piecesPerRun_ runs of the one-thread reader, one after another
    // in the buffer, each screened while it is in the worker's cache.
    struct Slot {
        explicit Slot(std::size_t recordBytes) : buffer(recordBytes) {}
        Buffer buffer;
        bool ready = false;
        bool backed = false;  // its pages backed by the worker that first reads into it
        std::uint64_t run = 0;
        std::uint8_t* bytes = nullptr;  // the first record of the run
        std::size_t pieces = 0;         // whole pieces read
        std::vector<std::vector<std::uint32_t>> suspects;  // per piece
        std::vector<std::vector<std::uint32_t>> settled;   // per piece: the suspects left
        std::vector<std::uint64_t> needs;                  // per piece
        bool settles = false;                              // settled and needs hold for the run
        std::exception_ptr error;       // of the read of the piece after them
    };

    // Reads records first.. (count of them) to at: false when the file gave fewer bytes.
    bool ReadPiece(std::uint32_t first, std::size_t count, std::uint8_t* at) const;
    std::uint8_t* PlaceOf(const Buffer& buffer, std::uint32_t first) const;
    std::uint32_t FirstOfPiece(std::uint64_t piece) const {
        return first_ + static_cast<std::uint32_t>(piece * perPiece_);
    }
    std::size_t CountOfPiece(std::uint64_t piece) const {
        return std::min<std::size_t>(perPiece_, std::size_t{last_} - FirstOfPiece(piece) + 1);
    }
    void ReadRun(Slot& slot, const Settle& settle) const;
    void Work(const Settle& settle);
    // The workers, once, from the first run no one has taken; StopWorkers waits for them.
    void StartWorkers();
    void StopWorkers();
    // Piece i of the run in slot, which the scan then holds: false when the
    // file no longer holds the piece.
    bool Give(Slot& slot, std::size_t i, Run& run);
    // Whether the runs before run k show the scan's pace (always where any
    // pace starts the workers), and whether at that pace the workers are
    // worth starting.
    bool PaceKnown(std::uint64_t k) const;
    bool WorkersWorth(std::uint64_t k) const;
    // The next piece of the run the scan reads itself, into own_.
    bool ReadOwnPiece(Run& run);
    // Worker runs below run are done with.
    void Release(std::uint64_t run);

    plat::FileHandle handle_;
    std::uint64_t headerLen_;
    std::size_t recLen_;
    std::uint32_t first_, last_;
    std::size_t perPiece_ = 1;  // records of a run given
    std::uint64_t pieces_ = 0;  // runs given of first..last
    bool ended_ = false;
    Screen screen_;
    MakeSettle makeSettle_;
    std::size_t piecesPerRun_;
    std::vector<Settle> settles_;  // per worker

    // Runs the scan reads itself: one buffer, piece after piece.
    std::unique_ptr<Buffer> own_;
    bool ownRun_ = false;         // the scan is in such a run
    std::uint64_t nextPiece_ = 0, ownEnd_ = 0;  // its next piece, the piece after its last
    unsigned workers_ = 0;
    bool started_ = false;
    bool preferScanThread_ = false;
    std::chrono::steady_clock::time_point paceFrom_{};  // the second run's start

    // Workers: a ring of slots, worker run k in slot k % size.
    std::vector<std::unique_ptr<Slot>> slots_;
    std::uint64_t runs_ = 0;      // worker runs of first..last (the scan reads some itself)
    std::uint64_t nextRun_ = 0;   // the worker run the scan takes next
    Slot* held_ = nullptr;        // the worker run the scan is in
    std::size_t heldPiece_ = 0;   // the piece of it given last
    std::mutex mutex_;
    std::condition_variable space_, ready_;
    std::uint64_t claim_ = 0;     // the next run no one has taken (worker or scan)
    std::uint64_t released_ = 0;  // runs below this are done with; their slots are free
    std::uint64_t firstWorkerRun_ = 0;  // the runs before it are the scan's own (no slot held them)
    std::uint64_t limit_ = 0;     // no run from here on is read (after a short or failed run)
    bool stop_ = false;
    bool paused_ = false;         // workers take no run (the scan prefers its own thread)
    std::vector<std::thread> threads_;
};
