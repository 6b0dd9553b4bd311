#include "check/scan/RunReader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<unsigned> runWorkers{0};
std::atomic<std::size_t> runBytes{RunReader::kRunBytes};
std::atomic<unsigned> workersAtWork{0};

constexpr unsigned kMaxWorkers = 3;   // of the program's choice
constexpr unsigned kWorkerCap = 16;   // of any choice
// Fewer runs than this are read on the scan's thread: starting threads would
// cost more than they give on a table that small.
constexpr std::uint64_t kRunsPerWorker = 4;
// A worker's run is this many runs of the scan's thread, each read and
// screened while it is in the worker's cache: a worker's run costs a hand-over
// between threads, which a run of 128 KiB does not repay.
constexpr std::size_t kPiecesPerWorkerRun = 16;

}  // namespace

void SetRunWorkers(unsigned workers) { runWorkers = std::min(workers, kWorkerCap); }
unsigned RunWorkers() { return runWorkers; }
unsigned RunWorkersAtWork() { return workersAtWork; }
void SetRunBytes(std::size_t bytes) { runBytes = bytes > 0 ? bytes : RunReader::kRunBytes; }

unsigned DefaultRunWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();  // 0: not known
    return cores <= 1 ? 0 : std::min(kMaxWorkers, cores - 1);
}

RunReader::Buffer::Buffer(std::size_t recordBytes) {
    const std::size_t bytes = kPageSize + recordBytes + kPageSize + kSlack;
    raw = std::make_unique_for_overwrite<std::uint8_t[]>(bytes + kPageSize);
    const auto address = reinterpret_cast<std::uintptr_t>(raw.get());
    data = raw.get() + (kPageSize - address % kPageSize) % kPageSize;
    std::memset(data, 0, kPageSize);  // the bytes before a run's first record
}

RunReader::RunReader(plat::FileHandle handle, std::uint64_t headerLen, std::size_t recLen, std::uint32_t first,
                     std::uint32_t last, std::size_t unit, unsigned workers, Screen screen)
    : handle_(handle), headerLen_(headerLen), recLen_(recLen), first_(first), last_(last), screen_(std::move(screen)) {
    perPiece_ = std::max<std::size_t>(1, runBytes / recLen_);
    if (unit > 1 && perPiece_ >= unit) perPiece_ -= perPiece_ % unit;
    const std::uint64_t records = first_ <= last_ ? std::uint64_t{last_} - first_ + 1 : 0;
    pieces_ = (records + perPiece_ - 1) / perPiece_;
    runs_ = (pieces_ + kPieces - 1) / kPieces;
    limit_ = runs_;
    workers_ = static_cast<unsigned>(std::min<std::uint64_t>(workers, runs_ / kRunsPerWorker));
    own_ = std::make_unique<Buffer>(perPiece_ * recLen_);
    if (workers_ == 0) return;
    // The run the scan is in, one in reading per worker and as many read ahead.
    const std::size_t size = 2 * std::size_t{workers_} + 1;
    for (std::size_t i = 0; i < size; ++i) {
        slots_.push_back(std::make_unique<Slot>(kPieces * perPiece_ * recLen_));
        slots_.back()->suspects.resize(kPieces);
    }
    // The first worker's run is read here: a batch that stops at an early
    // fault, or a table whose faults are dense, never starts the workers.
}

void RunReader::StartWorkers(std::uint64_t run) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        claim_ = released_ = nextRun_ = run;
        limit_ = runs_;
        for (const std::unique_ptr<Slot>& slot : slots_) {
            slot->ready = false;
            slot->run = runs_;  // none
        }
    }
    held_ = nullptr;
    try {
        for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {  // without threads the runs are read on this one
        StopWorkers();
    }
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
    if (got < want) return false;
    std::memset(at + want, 0, kSlack);
    return true;
}

// Piece by piece, as the one-thread reader reads them: a piece the file
// cannot fill, or whose read fails, ends the run after the pieces before it.
void RunReader::ReadRun(Slot& slot) const {
    const std::uint64_t firstPiece = slot.run * kPieces;
    const std::uint64_t pieces = std::min<std::uint64_t>(kPieces, pieces_ - firstPiece);
    slot.bytes = PlaceOf(slot.buffer, FirstOfPiece(firstPiece));
    slot.pieces = 0;
    slot.error = nullptr;
    try {
        for (std::uint64_t i = 0; i < pieces; ++i) {
            const std::uint32_t first = FirstOfPiece(firstPiece + i);
            const std::size_t count = CountOfPiece(firstPiece + i);
            std::uint8_t* at = slot.bytes + i * perPiece_ * recLen_;
            if (!ReadPiece(first, count, at)) return;
            std::vector<std::uint32_t>& suspects = slot.suspects[i];
            suspects.clear();
            if (screen_) screen_(at, count, suspects);
            ++slot.pieces;
        }
    } catch (...) {
        slot.error = std::current_exception();
    }
}

void RunReader::Work() {
    ++workersAtWork;
    struct Leaving {
        ~Leaving() { --workersAtWork; }
    } leaving;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        space_.wait(lock, [&] { return stop_ || claim_ >= limit_ || claim_ < released_ + slots_.size(); });
        if (stop_ || claim_ >= limit_) return;
        const std::uint64_t k = claim_++;
        Slot& slot = *slots_[k % slots_.size()];
        slot.ready = false;
        slot.run = k;
        lock.unlock();
        ReadRun(slot);
        lock.lock();
        slot.ready = true;
        // The scan ends in this run: nothing after it is needed.
        if (slot.error || slot.pieces < std::min<std::uint64_t>(kPieces, pieces_ - k * kPieces))
            limit_ = std::min(limit_, k + 1);
        ready_.notify_all();
    }
}

bool RunReader::Give(Slot& slot, std::size_t i, Run& run) {
    const std::uint64_t piece = slot.run * kPieces + i;
    Run got;
    got.first = FirstOfPiece(piece);
    got.count = CountOfPiece(piece);
    got.bytes = slot.bytes + i * perPiece_ * recLen_;
    got.suspects = screen_ ? &slot.suspects[i] : nullptr;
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

bool RunReader::Next(Run& run) {
    if (ended_) return false;
    if (!threads_.empty() && preferScanThread_) {
        // The scan reads the bytes of most records: they are read into this
        // thread's cache from the piece after the one given last.
        nextPiece_ = held_ ? held_->run * kPieces + heldPiece_ + 1 : nextRun_ * kPieces;
        StopWorkers();
        givenHere_ = false;
    } else if (threads_.empty() && workers_ > 0 && !preferScanThread_ && givenHere_ && nextPiece_ % kPieces == 0 &&
               nextPiece_ < pieces_) {
        // Back to the workers at the start of a worker's run; the bytes given
        // last lie in this thread's buffer, which the workers do not touch.
        StartWorkers(nextPiece_ / kPieces);
    }
    if (threads_.empty()) {
        if (nextPiece_ >= pieces_) return false;
        const std::uint32_t first = FirstOfPiece(nextPiece_);
        const std::size_t count = CountOfPiece(nextPiece_);
        std::uint8_t* at = PlaceOf(*own_, first);
        if (!ReadPiece(first, count, at)) {
            ended_ = true;
            return false;
        }
        ++nextPiece_;
        givenHere_ = true;
        run.first = first;
        run.bytes = at;
        run.count = count;
        run.suspects = nullptr;
        return true;
    }
    if (held_ && heldPiece_ + 1 < held_->pieces) return Give(*held_, heldPiece_ + 1, run);
    // The pieces of the run held are all given: the read of the piece after
    // them failed, or came up short, or the next run comes.
    if (held_ && held_->error) {
        ended_ = true;
        std::rethrow_exception(held_->error);
    }
    if (held_ && held_->pieces < kPieces) {
        ended_ = true;
        return false;
    }
    if (nextRun_ >= runs_) return false;
    const std::uint64_t k = nextRun_;
    std::unique_lock<std::mutex> lock(mutex_);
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
    // The run before this one is done with.
    lock.lock();
    released_ = k;
    lock.unlock();
    space_.notify_all();
    return true;
}
