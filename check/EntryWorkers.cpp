#include "check/EntryWorkers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "check/scan/RecordScreen.h"

namespace {

// Readable bytes before a run's first record and after its last: the checks'
// vector loads may reach past a record.
constexpr std::size_t kFront = RecordScreen::kSlack;
constexpr std::size_t kBack = RecordScreen::kSlack;
// Runs handed over per thread at most: enough that no thread waits for the
// scan to hand over the next one (a thread that waits is woken slowly).
constexpr std::size_t kRunsPerThread = 8;

}  // namespace

EntryWorkers::Worker::Worker(const StoredRecordCheck& c, std::shared_ptr<const CellList::TextSource> source,
                             std::size_t cells, std::size_t storedBegin, std::size_t storedEnd, std::size_t n)
    : check(c),
      arena(std::move(source), cells, storedBegin, storedEnd, ChunkPages::Backing::AsWritten),
      errPos(n, 0) {}

EntryWorkers::EntryWorkers(const StoredRecordCheck& check, std::shared_ptr<const CellList::TextSource> source,
                           std::size_t cells, std::size_t storedBegin, std::size_t storedEnd, std::size_t recLen,
                           unsigned threads)
    : recLen_(recLen), limit_(kRunsPerThread * (std::size_t{threads} + 1)) {
    for (unsigned i = 0; i <= threads; ++i)
        workers_.push_back(std::make_unique<Worker>(check, source, cells, storedBegin, storedEnd, cells));
    try {
        for (unsigned i = 1; i <= threads; ++i) threads_.emplace_back([this, i] { Work(i); });
    } catch (const std::system_error&) {  // fewer threads: the scan's thread checks the rest
    }
}

EntryWorkers::~EntryWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    waiting_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void EntryWorkers::Hand(std::uint32_t first, const std::uint8_t* bytes, std::size_t count) {
    std::unique_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
            run = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!run) run = std::make_unique<Run>();
    run->first = first;
    run->count = count;
    run->entries.clear();
    run->error = nullptr;
    run->errorAt = 0;
    run->state = Run::State::Waiting;
    const std::size_t n = count * recLen_;
    run->bytes.resize(kFront + n + kBack);
    std::memset(run->bytes.data(), 0, kFront);
    std::memcpy(run->bytes.data() + kFront, bytes, n);
    std::memset(run->bytes.data() + kFront + n, 0, kBack);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runs_.push_back(std::move(run));
    }
    ++pending_;
    waiting_.notify_one();
}

EntryWorkers::Run* EntryWorkers::NextWaiting() {
    for (const std::unique_ptr<Run>& r : runs_)
        if (r->state == Run::State::Waiting) return r.get();
    return nullptr;
}

EntryWorkers::Run& EntryWorkers::Oldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Run& oldest = *runs_.front();
        if (oldest.state == Run::State::Done) return oldest;
        // Rather than wait, a run no thread has taken is checked here.
        if (Run* r = NextWaiting()) {
            r->state = Run::State::Checking;
            lock.unlock();
            CheckRun(*workers_[0], *r);
            lock.lock();
            r->state = Run::State::Done;
            continue;
        }
        done_.wait(lock, [&] { return oldest.state == Run::State::Done; });
    }
}

void EntryWorkers::Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(runs_.front()));
    runs_.pop_front();
    --pending_;
}

void EntryWorkers::Work(std::size_t index) {
    Worker& w = *workers_[index];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Run* r = nullptr;
        waiting_.wait(lock, [&] { return stop_ || (r = NextWaiting()) != nullptr; });
        if (stop_) return;
        r->state = Run::State::Checking;
        lock.unlock();
        CheckRun(w, *r);
        lock.lock();
        r->state = Run::State::Done;
        done_.notify_one();
    }
}

// As the scan checks a run on its own thread: every record through the field
// checks (on the fields that hold the screen's flagged bytes, where it gives
// them), an entry for each faulty one.
void EntryWorkers::CheckRun(Worker& w, Run& run) const {
    static const std::vector<std::string_view> kNoOthers;
    const std::uint8_t* rec = run.bytes.data() + kFront;
    const bool flagged = w.check.Screens() && w.check.FlagsBytes();
    w.flags.clear();
    if (flagged) w.check.FlaggedBytes(rec, run.count, w.flags);
    const RecordScreen::Flag* flag = w.flags.data();
    const RecordScreen::Flag* const flagsEnd = flag + w.flags.size();
    for (std::size_t k = 0; k < run.count; ++k, rec += recLen_) {
        bool any = false;
        if (flagged) {
            const RecordScreen::Flag* const first = flag;
            while (flag != flagsEnd && flag->record == k) ++flag;
            if (flag == first) continue;  // no byte flagged: passes every rule
            any = w.check.CheckFlagged(rec, first, flag, w.errPos.data(), w.faulty, w.memoFields);
        } else {
            any = w.check.Check(rec, w.errPos.data(), w.faulty, w.memoFields);
        }
        if (!any) continue;
        try {
            run.entries.push_back({static_cast<std::uint32_t>(k), w.arena.Add(rec, w.faulty, w.errPos.data(), kNoOthers)});
        } catch (const std::bad_alloc&) {
            run.error = std::current_exception();
            run.errorAt = static_cast<std::uint32_t>(k);
            w.faulty.reset();
            return;
        }
        w.faulty.reset();
    }
}
