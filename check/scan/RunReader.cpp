#include "check/scan/RunReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/Cpus.h"
#include "platform/Memory.h"

namespace {

std::atomic<unsigned> runWorkers{0};
std::atomic<std::size_t> runBytes{RunReader::kRunBytes};
std::atomic<unsigned> workersAtWork{0};
std::atomic<std::uint64_t> threadStarts{0}, bytesRead{0};
std::atomic<std::int64_t> workersWorthMicros{RunReader::kWorkersWorth.count()};

constexpr unsigned kMaxWorkers = 3;   // of the program's choice
constexpr unsigned kWorkerCap = 16;   // of any choice
// Fewer runs than this are read on the scan's thread: starting threads would
// cost more than they give on a table that small.
constexpr std::uint64_t kRunsPerWorker = 4;
// The ring's buffers at most this share of the records (1/32), or
// kFreeRingBytes, which cost next to nothing.
constexpr std::uint64_t kBufferShare = 32;
constexpr std::uint64_t kFreeRingBytes = 1u << 20;
// What copies from the page cache give, bytes a microsecond (40 GB/s: a
// few threads copy little faster than one).
constexpr double kCopyBytesPerMicrosecond = 40000;
// The runs given after the first whose pace decides whether the workers
// start: kPacePieces of them, or fewer that took kPaceTime.
constexpr std::uint64_t kPacePieces = 16;
constexpr std::chrono::microseconds kPaceTime{500};
// Runs the scan reads itself after it starts the workers, while they start.
constexpr std::uint64_t kRunsWhileWorkersStart = 8;
// The fewest workers that settle the suspects (RunReader::Settle).
constexpr unsigned kSettlingWorkers = 2;

}  // namespace

void SetRunWorkers(unsigned workers) { runWorkers = std::min(workers, kWorkerCap); }
unsigned RunWorkers() { return runWorkers; }
unsigned RunWorkersAtWork() { return workersAtWork; }
RunReaderTotals RunReaderDone() { return {threadStarts, bytesRead}; }
void SetRunBytes(std::size_t bytes) { runBytes = bytes > 0 ? bytes : RunReader::kRunBytes; }
void SetWorkersWorth(std::chrono::microseconds least) { workersWorthMicros = std::max<std::int64_t>(0, least.count()); }

unsigned DefaultRunWorkers() {
    // The CPUs this process may run on, not the machine's: on fewer cores
    // than workers and scan the workers only take turns with the scan.
    const unsigned cores = plat::UsableCpus();
    return cores <= 1 ? 0 : std::min(kMaxWorkers, cores - 1);
}

RunReader::Buffer::Buffer(std::size_t recordBytes) {
    const std::size_t bytes = kPageSize + recordBytes + kPageSize + kSlack;
    this->bytes = bytes + kPageSize;
    raw = std::make_unique_for_overwrite<std::uint8_t[]>(this->bytes);
    const auto address = reinterpret_cast<std::uintptr_t>(raw.get());
    data = raw.get() + (kPageSize - address % kPageSize) % kPageSize;
    std::memset(data, 0, kPageSize);  // the bytes before a run's first record
}

RunReader::RunReader(plat::FileHandle handle, std::uint64_t headerLen, std::size_t recLen, std::uint32_t first,
                     std::uint32_t last, std::size_t unit, unsigned workers, Screen screen, MakeSettle settle,
                     std::size_t piecesPerRun)
    : handle_(handle),
      headerLen_(headerLen),
      recLen_(recLen),
      first_(first),
      last_(last),
      screen_(std::move(screen)),
      makeSettle_(screen_ ? std::move(settle) : MakeSettle()),
      piecesPerRun_(std::clamp<std::size_t>(piecesPerRun, 1, kPieces)) {
    perPiece_ = std::max<std::size_t>(1, runBytes / recLen_);
    if (unit > 1 && perPiece_ >= unit) perPiece_ -= perPiece_ % unit;
    const std::uint64_t records = first_ <= last_ ? std::uint64_t{last_} - first_ + 1 : 0;
    pieces_ = (records + perPiece_ - 1) / perPiece_;
    auto plan = [&](std::size_t piecesPerRun) {
        piecesPerRun_ = piecesPerRun;
        runs_ = (pieces_ + piecesPerRun_ - 1) / piecesPerRun_;
        workers_ = static_cast<unsigned>(std::min<std::uint64_t>(workers, runs_ / kRunsPerWorker));
    };
    // The ring's buffers are fresh memory, which costs far more to back than
    // to fill from the page cache: on a small table they take a small share
    // of it.
    const std::uint64_t ringPerPiece = (2 * std::uint64_t{std::max(1u, workers)} + 1) * perPiece_ * recLen_;
    const std::uint64_t allowed = std::max<std::uint64_t>(records * recLen_ / kBufferShare, kFreeRingBytes);
    const std::size_t sized = static_cast<std::size_t>(std::clamp<std::uint64_t>(allowed / ringPerPiece, 1, kPieces));
    plan(std::min(sized, piecesPerRun_));
    // One worker that settles does the scan's work while the scan waits for
    // it: one worker only reads and screens.
    if (makeSettle_ && workers_ < kSettlingWorkers) {
        makeSettle_ = {};
        plan(sized);
    }
    limit_ = runs_;
    own_ = std::make_unique<Buffer>(perPiece_ * recLen_);
    // The first worker's run is read here: a batch that stops at an early
    // fault, or a table whose faults are dense, never starts the workers
    // (nor makes their buffers).
}

// Once per reader: the workers then stay until Finish, idle while the scan
// prefers its own thread, so that no run is read twice and no thread is
// started again.
void RunReader::StartWorkers() {
    started_ = true;
    try {
        // The run the scan is in, one in reading per worker and as many read ahead.
        const std::size_t size = 2 * std::size_t{workers_} + 1;
        for (std::size_t i = 0; i < size; ++i) {
            slots_.push_back(std::make_unique<Slot>(piecesPerRun_ * perPiece_ * recLen_));
            slots_.back()->suspects.resize(piecesPerRun_);
            slots_.back()->settled.resize(piecesPerRun_);
            slots_.back()->needs.resize(piecesPerRun_);
            slots_.back()->run = runs_;  // none
        }
    } catch (const std::bad_alloc&) {  // without them the runs are read on this thread
        slots_.clear();
        return;
    }
    {
        // The workers' first runs lie ahead of the scan: it reads the runs
        // before them itself meanwhile, rather than wait while the workers
        // start and back their buffers.
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = preferScanThread_;
        // (Where any pace starts them, for tests, they take the next run on.)
        const std::uint64_t own = workersWorthMicros == 0 ? 0 : kRunsWhileWorkersStart;
        firstWorkerRun_ = std::min(limit_, nextRun_ + own);
        claim_ = std::max(claim_, firstWorkerRun_);
    }
    try {
        // Each worker's settle is made here, before any worker runs: a
        // settle copies what the scan's thread uses.
        if (makeSettle_)
            for (unsigned i = 0; i < workers_; ++i) settles_.push_back(makeSettle_());
        for (unsigned i = 0; i < workers_; ++i) {
            const Settle* settle = makeSettle_ ? &settles_[i] : nullptr;
            threads_.emplace_back([this, settle] { Work(settle ? *settle : Settle()); });
            ++threadStarts;
        }
    } catch (...) {  // without threads the runs are read on this one
        StopWorkers();
    }
}

bool RunReader::PaceKnown(std::uint64_t k) const {
    if (workersWorthMicros == 0 || (k - 1) * piecesPerRun_ >= kPacePieces) return true;
    return k >= 2 && std::chrono::steady_clock::now() - paceFrom_ >= kPaceTime;
}

// The runs left at the pace of the runs from the second on, as the scan's
// own thread reads and checks them: what the workers can take off it is
// that time beyond the copy of the bytes from the page cache (which many
// threads do no faster than one: the memory is as fast as it is), and it
// must repay their start.
bool RunReader::WorkersWorth(std::uint64_t k) const {
    const std::int64_t least = workersWorthMicros;
    if (least == 0) return true;
    const auto spent =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - paceFrom_);
    const double left =
        static_cast<double>(spent.count()) / static_cast<double>(k - 1) * static_cast<double>(runs_ - k);
    const std::uint64_t firstLeft = FirstOfPiece(std::min(pieces_, k * piecesPerRun_));
    const double bytesLeft = firstLeft <= last_ ? static_cast<double>(std::uint64_t{last_} - firstLeft + 1) * recLen_ : 0;
    return left - bytesLeft / kCopyBytesPerMicrosecond >= static_cast<double>(least);
}

void RunReader::StopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    space_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

RunReader::~RunReader() { Finish(); }

void RunReader::Finish() {
    ended_ = true;
    StopWorkers();
}

std::uint8_t* RunReader::PlaceOf(const Buffer& buffer, std::uint32_t first) const {
    const std::uint64_t pos = headerLen_ + std::uint64_t{first - 1} * recLen_;
    return buffer.data + kPageSize + pos % kPageSize;
}

bool RunReader::ReadPiece(std::uint32_t first, std::size_t count, std::uint8_t* at) const {
    const std::uint64_t pos = headerLen_ + std::uint64_t{first - 1} * recLen_;
    const auto want = static_cast<std::int64_t>(count * recLen_);
    std::int64_t got = 0;
    while (got < want) {
        const std::int64_t n = plat::FileReadAt(handle_, pos + static_cast<std::uint64_t>(got), at + got, want - got);
        if (n <= 0) break;
        got += n;
    }
    bytesRead.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    if (got < want) return false;
    std::memset(at + want, 0, kSlack);
    return true;
}

// Piece by piece, as the one-thread reader reads them: a piece the file
// cannot fill, or whose read fails, ends the run after the pieces before it.
void RunReader::ReadRun(Slot& slot, const Settle& settle) const {
    const std::uint64_t firstPiece = slot.run * piecesPerRun_;
    const std::uint64_t pieces = std::min<std::uint64_t>(piecesPerRun_, pieces_ - firstPiece);
    slot.bytes = PlaceOf(slot.buffer, FirstOfPiece(firstPiece));
    slot.pieces = 0;
    slot.error = nullptr;
    slot.settles = static_cast<bool>(settle);
    try {
        for (std::uint64_t i = 0; i < pieces; ++i) {
            const std::uint32_t first = FirstOfPiece(firstPiece + i);
            const std::size_t count = CountOfPiece(firstPiece + i);
            std::uint8_t* at = slot.bytes + i * perPiece_ * recLen_;
            if (!ReadPiece(first, count, at)) return;
            std::vector<std::uint32_t>& suspects = slot.suspects[i];
            suspects.clear();
            if (screen_) screen_(at, count, suspects);
            if (settle) {
                // A settle that cannot finish settles nothing: the scan
                // takes the screen's suspects where nothing is as large as
                // the needs.
                slot.settled[i].clear();
                try {
                    slot.needs[i] = settle(at, count, suspects, slot.settled[i]);
                } catch (...) {
                    slot.needs[i] = kUnsettled;
                }
            }
            ++slot.pieces;
        }
    } catch (...) {
        slot.error = std::current_exception();
    }
}

void RunReader::Work(const Settle& settle) {
    ++workersAtWork;
    struct Leaving {
        ~Leaving() { --workersAtWork; }
    } leaving;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        space_.wait(lock,
                    [&] {
                        return stop_ || claim_ >= limit_ ||
                               (!paused_ && claim_ < std::max(released_, firstWorkerRun_) + slots_.size());
                    });
        if (stop_ || claim_ >= limit_) return;
        const std::uint64_t k = claim_++;
        Slot& slot = *slots_[k % slots_.size()];
        slot.ready = false;
        slot.run = k;
        lock.unlock();
        // A fresh buffer's pages in one call rather than a fault each: many
        // threads faulting at once wait for each other in the kernel.
        if (!slot.backed) {
            plat::PrepareForWriting(slot.buffer.raw.get(), slot.buffer.bytes);
            slot.backed = true;
        }
        ReadRun(slot, settle);
        lock.lock();
        slot.ready = true;
        // The scan ends in this run: nothing after it is needed.
        if (slot.error || slot.pieces < std::min<std::uint64_t>(piecesPerRun_, pieces_ - k * piecesPerRun_))
            limit_ = std::min(limit_, k + 1);
        ready_.notify_all();
    }
}

bool RunReader::Give(Slot& slot, std::size_t i, Run& run) {
    const std::uint64_t piece = slot.run * piecesPerRun_ + i;
    Run got;
    got.first = FirstOfPiece(piece);
    got.count = CountOfPiece(piece);
    got.bytes = slot.bytes + i * perPiece_ * recLen_;
    got.suspects = screen_ ? &slot.suspects[i] : nullptr;
    got.settled = slot.settles ? &slot.settled[i] : nullptr;
    got.settledNeeds = slot.settles ? slot.needs[i] : 0;
    // A piece read ahead counts as read now: a file cut since then ends the
    // runs where a read now would come up short.
    const std::int64_t size = plat::FileSizeOf(handle_);
    const std::uint64_t end = headerLen_ + (std::uint64_t{got.first} - 1 + got.count) * recLen_;
    if (size >= 0 && static_cast<std::uint64_t>(size) < end) {
        ended_ = true;
        return false;
    }
    held_ = &slot;
    heldPiece_ = i;
    run = got;
    return true;
}

void RunReader::PreferScanThread(bool prefer) { preferScanThread_ = prefer; }

bool RunReader::ReadOwnPiece(Run& run) {
    const std::uint32_t first = FirstOfPiece(nextPiece_);
    const std::size_t count = CountOfPiece(nextPiece_);
    std::uint8_t* at = PlaceOf(*own_, first);
    if (!ReadPiece(first, count, at)) {
        ended_ = true;
        return false;
    }
    ++nextPiece_;
    run.first = first;
    run.bytes = at;
    run.count = count;
    run.suspects = nullptr;
    run.settled = nullptr;
    run.settledNeeds = 0;
    return true;
}

void RunReader::Release(std::uint64_t run) {
    if (threads_.empty()) {  // no worker to tell (they may start later, from here)
        released_ = run;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = run;
    }
    space_.notify_all();
}

bool RunReader::Next(Run& run) {
    if (ended_) return false;
    // The next piece of the run the scan is in.
    if (ownRun_) {
        if (nextPiece_ < ownEnd_) return ReadOwnPiece(run);
        ownRun_ = false;
    } else if (held_) {
        if (heldPiece_ + 1 < held_->pieces) return Give(*held_, heldPiece_ + 1, run);
        // The pieces of the run held are all given: the read of the piece
        // after them failed, or came up short, or the next run comes.
        if (held_->error) {
            ended_ = true;
            std::rethrow_exception(held_->error);
        }
        if (held_->pieces < piecesPerRun_) {
            ended_ = true;
            return false;
        }
    }
    if (nextRun_ >= runs_) return false;
    const std::uint64_t k = nextRun_;
    // The pace counts from the second run on: the first one's costs are
    // the start's (fresh buffers, caches).
    if (k == 1) paceFrom_ = std::chrono::steady_clock::now();
    if (workers_ > 0 && !started_ && !preferScanThread_ && k > 0 && PaceKnown(k)) {
        if (WorkersWorth(k))
            StartWorkers();
        else
            started_ = true;  // decided: none
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // The choice changes at the start of a run only: a run or two of the
    // other kind does not set the workers going (or stop them) each time.
    bool resumed = false;
    if (!threads_.empty() && paused_ != preferScanThread_) {
        paused_ = preferScanThread_;
        resumed = !paused_;
        if (resumed) space_.notify_all();
    }
    // Where the workers were idle, the scan reads the next run meanwhile
    // rather than wait for a worker to read it.
    if (k < firstWorkerRun_ || (claim_ <= k && (threads_.empty() || paused_ || resumed))) {
        // No worker has taken the run: the scan reads it here, piece by
        // piece, each into this thread's cache.
        claim_ = std::max(claim_, k + 1);
        lock.unlock();
        ++nextRun_;
        ownRun_ = true;
        nextPiece_ = k * piecesPerRun_;
        ownEnd_ = std::min<std::uint64_t>(pieces_, nextPiece_ + piecesPerRun_);
        if (!ReadOwnPiece(run)) return false;
        Release(k);  // the run before this one is done with
        return true;
    }
    // A worker's run, read or in reading.
    Slot& slot = *slots_[k % slots_.size()];
    ready_.wait(lock, [&] { return slot.run == k && slot.ready; });
    lock.unlock();
    // Where no piece of it is given, the run before stays held: its bytes
    // stay as they were given.
    if (slot.pieces == 0) {
        ended_ = true;
        if (slot.error) std::rethrow_exception(slot.error);
        return false;
    }
    if (!Give(slot, 0, run)) return false;
    ++nextRun_;
    Release(k);  // the run before this one is done with
    return true;
}
