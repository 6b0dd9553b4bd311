// Memory for the chunks of a CellList::Arena. The first chunks come from the
// heap one by one; a table with many faulty records then takes them from
// slabs of many chunks mapped from the system at once. Where a second
// thread is allowed, it backs the pages of the next slabs while the scan
// fills the current one: the system supplies fresh pages one at a time, and
// a table whose every record is faulty needs about as many as it has bytes.
// The chunks and slabs are the same either way; only the thread that waits
// for their pages differs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

class ChunkPages {
public:
    static constexpr std::size_t kChunkBytes = 64u << 10;
    static constexpr std::size_t kHeapChunks = 16;  // before the first slab
    static constexpr std::size_t kSlabChunks = 32;
    static constexpr std::size_t kSlabBytes = kSlabChunks * kChunkBytes;
    static constexpr std::size_t kSlabsAhead = 2;  // backed and waiting, at most

    // A slab lives while a chunk of it is in use or it is being carved.
    // Its chunks may be given back on another thread than the one carving it.
    struct Slab {
        void* base = nullptr;
        std::atomic<std::size_t> refs{0};
    };
    // A chunk's bytes and its slab (nullptr for a chunk from the heap).
    struct Chunk {
        void* bytes = nullptr;
        Slab* slab = nullptr;
    };

    // How a slab's pages are backed: in one call by the thread that takes
    // it; by a thread of its own ahead of it; or as they are first written,
    // where several threads fill slabs side by side (the one call holds the
    // process's memory map, and such calls wait for each other; page faults
    // of different threads do not), and a slab's pages never written are
    // never backed.
    enum class Backing { OneCall, Ahead, AsWritten };
    explicit ChunkPages(Backing backing)
        : ahead_(backing == Backing::Ahead), asWritten_(backing == Backing::AsWritten) {}
    // ahead: whether a thread of its own may back the next slabs' pages.
    explicit ChunkPages(bool ahead) : ChunkPages(ahead ? Backing::Ahead : Backing::OneCall) {}
    ChunkPages(const ChunkPages&) = delete;
    ChunkPages& operator=(const ChunkPages&) = delete;
    // Stops the thread; the chunks handed out stay valid.
    ~ChunkPages();

    // A chunk of kChunkBytes on a page boundary, its pages backed where the
    // system allows; std::bad_alloc when there is no memory.
    Chunk Take();
    // Gives back a chunk from Take (on the thread that took it, or after).
    static void Release(const Chunk& chunk) noexcept;

private:
    // nullptr when the system gives no memory; its pages backed in one call,
    // by touch, or not at all.
    enum class Back { OneCall, ByTouch, None };
    static Slab* MakeSlab(Back back);
    static void Drop(Slab* slab) noexcept;
    void Run();

    const bool ahead_, asWritten_;
    std::size_t heapChunks_ = 0;
    Slab* slab_ = nullptr;  // the slab being carved
    std::size_t carved_ = 0;

    std::mutex mutex_;
    std::condition_variable wanted_;
    std::deque<Slab*> ready_;
    bool stop_ = false;
    bool failed_ = false;  // the thread found no memory and ended
    std::thread thread_;
};
