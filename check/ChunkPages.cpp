#include "check/ChunkPages.h"

#include <new>
#include <system_error>

#include "platform/Memory.h"

namespace {

constexpr std::align_val_t kChunkAlign{4096};

}  // namespace

ChunkPages::~ChunkPages() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wanted_.notify_all();
        thread_.join();
    }
    for (Slab* s : ready_) Drop(s);
    if (slab_) Drop(slab_);
}

ChunkPages::Slab* ChunkPages::MakeSlab(Back back) {
    void* base = plat::MapPages(kSlabBytes);
    if (!base) return nullptr;
    // The scan's thread backs its pages in one call. The thread of its own
    // touches them instead: that call holds the process's memory map, and
    // the scan's thread must not wait for it to grow its heap.
    if (back == Back::ByTouch) plat::BackFreshPages(base, kSlabBytes);
    if (back == Back::OneCall) plat::PrepareForWriting(base, kSlabBytes);
    Slab* s = new (std::nothrow) Slab;
    if (!s) {
        plat::UnmapPages(base, kSlabBytes);
        return nullptr;
    }
    s->base = base;
    s->refs = 1;
    return s;
}

void ChunkPages::Drop(Slab* slab) noexcept {
    if (--slab->refs != 0) return;
    plat::UnmapPages(slab->base, kSlabBytes);
    delete slab;
}

void ChunkPages::Release(const Chunk& chunk) noexcept {
    if (chunk.slab) {
        Drop(chunk.slab);
    } else {
        ::operator delete(chunk.bytes, kChunkAlign);
    }
}

ChunkPages::Chunk ChunkPages::Take() {
    if (heapChunks_ < kHeapChunks) {
        void* bytes = ::operator new(kChunkBytes, kChunkAlign);
        if (!asWritten_) plat::PrepareForWriting(bytes, kChunkBytes);
        ++heapChunks_;
        return {bytes, nullptr};
    }
    if (!slab_ || carved_ == kSlabChunks) {
        Slab* next = nullptr;
        if (ahead_) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!thread_.joinable() && !failed_) {
                try {
                    thread_ = std::thread([this] { Run(); });
                } catch (const std::system_error&) {  // no thread to be had: slabs made here
                    failed_ = true;
                }
            }
            if (!ready_.empty()) {
                next = ready_.front();
                ready_.pop_front();
            }
            lock.unlock();
            wanted_.notify_one();
        }
        // None ready: made here rather than waited for.
        if (!next) next = MakeSlab(asWritten_ ? Back::None : Back::OneCall);
        if (!next) throw std::bad_alloc();
        if (slab_) Drop(slab_);
        slab_ = next;
        carved_ = 0;
    }
    ++slab_->refs;
    void* bytes = static_cast<char*>(slab_->base) + carved_++ * kChunkBytes;
    return {bytes, slab_};
}

void ChunkPages::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wanted_.wait(lock, [this] { return stop_ || ready_.size() < kSlabsAhead; });
        if (stop_) return;
        lock.unlock();
        Slab* s = MakeSlab(Back::ByTouch);
        lock.lock();
        if (!s) {
            failed_ = true;
            return;
        }
        ready_.push_back(s);
    }
}
