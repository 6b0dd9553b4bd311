#include "app/RunReader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<unsigned> runWorkers{0};
std::atomic<std::size_t> runBytes{RunReader::kRunBytes};

constexpr unsigned kMaxWorkers = 3;   // of the program's choice
constexpr unsigned kWorkerCap = 16;   // of any choice
// Fewer runs than this are read on the scan's thread: starting threads would
// cost more than they give on a table that small.
constexpr std::uint64_t kRunsPerWorker = 4;

}  // namespace

void SetRunWorkers(unsigned workers) { runWorkers = std::min(workers, kWorkerCap); }
unsigned RunWorkers() { return runWorkers; }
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
    perRun_ = std::max<std::size_t>(1, runBytes / recLen_);
    if (unit > 1 && perRun_ >= unit) perRun_ -= perRun_ % unit;
    const std::uint64_t records = first_ <= last_ ? std::uint64_t{last_} - first_ + 1 : 0;
    runs_ = (records + perRun_ - 1) / perRun_;
    limit_ = runs_;
    workers = static_cast<unsigned>(std::min<std::uint64_t>(workers, runs_ / kRunsPerWorker));
    if (workers == 0) {
        own_ = std::make_unique<Buffer>(perRun_ * recLen_);
        return;
    }
    // The run the scan holds, one in reading per worker and as many read ahead.
    const std::size_t size = 2 * std::size_t{workers} + 1;
    for (std::size_t i = 0; i < size; ++i) slots_.push_back(std::make_unique<Slot>(perRun_ * recLen_));
    try {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
        Finish();
        throw;
    }
}

RunReader::~RunReader() { Finish(); }

void RunReader::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        ended_ = true;
    }
    space_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

bool RunReader::Read(std::uint64_t k, Buffer& buffer, Run& out) const {
    const std::uint32_t firstRecord = first_ + static_cast<std::uint32_t>(k * perRun_);
    const std::size_t records = std::min<std::size_t>(perRun_, std::size_t{last_} - firstRecord + 1);
    const std::uint64_t pos = headerLen_ + std::uint64_t{firstRecord - 1} * recLen_;
    std::uint8_t* at = buffer.data + kPageSize + pos % kPageSize;
    const auto want = static_cast<std::int64_t>(records * recLen_);
    std::int64_t got = 0;
    while (got < want) {
        const std::int64_t n = plat::FileReadAt(handle_, pos + static_cast<std::uint64_t>(got), at + got, want - got);
        if (n <= 0) break;
        got += n;
    }
    if (got < want) return false;
    std::memset(at + want, 0, kSlack);
    out.first = firstRecord;
    out.bytes = at;
    out.count = records;
    out.suspects = nullptr;
    return true;
}

bool RunReader::StillWhole(const Run& run) const {
    const std::int64_t size = plat::FileSizeOf(handle_);
    const std::uint64_t end = headerLen_ + (std::uint64_t{run.first} - 1 + run.count) * recLen_;
    return size < 0 || static_cast<std::uint64_t>(size) >= end;
}

void RunReader::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        space_.wait(lock, [&] { return stop_ || claim_ >= limit_ || claim_ < released_ + slots_.size(); });
        if (stop_ || claim_ >= limit_) return;
        const std::uint64_t k = claim_++;
        Slot& slot = *slots_[k % slots_.size()];
        slot.state = State::Reading;
        slot.run = k;
        lock.unlock();
        State state = State::Ready;
        std::exception_ptr error;
        Run run;
        try {
            if (Read(k, slot.buffer, run)) {
                slot.suspects.clear();
                if (screen_) {
                    screen_(run.bytes, run.count, slot.suspects);
                    run.suspects = &slot.suspects;
                }
            } else {
                state = State::Short;
            }
        } catch (...) {
            error = std::current_exception();
            state = State::Failed;
        }
        lock.lock();
        slot.given = run;
        slot.error = error;
        slot.state = state;
        // The scan ends at this run: nothing after it is needed.
        if (state != State::Ready) limit_ = std::min(limit_, k + 1);
        ready_.notify_all();
    }
}

bool RunReader::Next(Run& run) {
    if (ended_ || next_ >= runs_) return false;
    const std::uint64_t k = next_;
    if (!own_) {
        std::unique_lock<std::mutex> lock(mutex_);
        Slot& slot = *slots_[k % slots_.size()];
        ready_.wait(lock, [&] { return slot.run == k && slot.state != State::Free && slot.state != State::Reading; });
        if (slot.state == State::Failed) {
            ended_ = true;
            std::rethrow_exception(slot.error);
        }
        // A run read ahead counts as read now: a file cut since then ends the
        // runs where a read now would come up short.
        if (slot.state == State::Short || !StillWhole(slot.given)) {
            ended_ = true;
            return false;
        }
        // The run given before this one is done with.
        if (k > 0) {
            released_ = k;
            Slot& before = *slots_[(k - 1) % slots_.size()];
            if (before.state != State::Reading) before.state = State::Free;
        }
        run = slot.given;
        ++next_;
        lock.unlock();
        space_.notify_all();
        return true;
    }
    Run got;
    if (!Read(k, *own_, got)) {
        ended_ = true;
        return false;
    }
    run = got;
    ++next_;
    return true;
}
