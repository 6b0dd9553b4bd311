#include "check/CellList.h"

#include "dbf/ByteOrder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kCountOffset = 0;
constexpr std::size_t kFaultCountOffset = 4;
constexpr std::size_t kWidthOffset = 8;
constexpr std::size_t kNumbersOffset = 9;
constexpr std::size_t kNarrow = 2;
constexpr std::size_t kWide = 4;
constexpr std::uint32_t kNarrowMax = 0xFFFF;
constexpr std::size_t kMaxTexts = 0xFFFFFFFFu;  // text offsets are 32 bits

std::uint32_t Load(const std::uint8_t* p, std::size_t width) {
    return static_cast<std::uint32_t>(dbf::LoadUN(p, static_cast<unsigned>(width)));
}

void Store(std::uint8_t* p, std::uint32_t v, std::size_t width) {
    dbf::StoreUN(p, v, static_cast<unsigned>(width));
}

}  // namespace

CellList::CellList(const ars& cells) {
    Builder b;
    b.Start();
    for (const rcell& c : cells) b.Add(c.Value, c.ErrPos);
    *this = b.Finish();
}

// ---- kept records ------------------------------------------------------------

struct CellList::Arena::Layout {
    std::shared_ptr<const TextSource> source;
    std::size_t cells = 0;
    std::size_t storedBegin = 0, storedEnd = 0;
    std::size_t StoredBytes() const { return storedEnd - storedBegin; }
};

// A chunk begins with this header; its kept records follow. Lists of one
// chunk may be copied and let go on different threads.
struct CellList::Arena::Chunk {
    // Lists standing for its records, and the arena while it fills it: the
    // arena counts kChunkHold for itself and its lists to come, and gives
    // back what its lists did not take when it leaves the chunk, so that
    // adding a record changes no shared count.
    std::atomic<std::size_t> refs{0};
    std::shared_ptr<const Layout> layout;
    ChunkPages::Chunk memory;
};

namespace {

constexpr std::size_t kChunkBytes = ChunkPages::kChunkBytes;  // offsets inside a chunk fit 2 bytes
static_assert(kChunkBytes <= 0x10000);
constexpr std::size_t kChunkHeader = (sizeof(CellList::Arena::Chunk) + 1) & ~std::size_t{1};
constexpr std::size_t kKeptOffsetAt = 0;
constexpr std::size_t kKeptWidthAt = 2;
constexpr std::size_t kKeptFaultsAt = 3;
constexpr std::size_t kKeptIndexesAt = 4;
constexpr std::size_t kTextLengthBytes = 4;
constexpr std::uintptr_t kKeptTag = 1;
// The arena's count on the chunk it fills: one for itself and one for each
// record a chunk can hold (at least two bytes each).
constexpr std::size_t kChunkHold = 1 + kChunkBytes / 2;

using Chunk = CellList::Arena::Chunk;

Chunk* NewChunk(ChunkPages& pages, std::shared_ptr<const CellList::Arena::Layout> layout) {
    const ChunkPages::Chunk memory = pages.Take();
    auto* c = new (memory.bytes) Chunk;
    c->refs = kChunkHold;
    c->layout = std::move(layout);
    c->memory = memory;
    return c;
}

// Gives back n counts on chunk c.
void Release(Chunk* c, std::size_t n = 1) noexcept {
    if (c->refs.fetch_sub(n, std::memory_order_acq_rel) != n) return;
    const ChunkPages::Chunk memory = c->memory;
    c->~Chunk();
    ChunkPages::Release(memory);
}

Chunk* ChunkOf(const std::uint8_t* kept) {
    const std::size_t offset = dbf::LoadUN(kept + kKeptOffsetAt, 2);
    return reinterpret_cast<Chunk*>(const_cast<std::uint8_t*>(kept - offset));
}

const std::uint8_t* Kept(std::uintptr_t word) { return reinterpret_cast<const std::uint8_t*>(word & ~kKeptTag); }

// The position of cell j in a kept record.
std::uint32_t KeptPos(const std::uint8_t* kept, std::size_t j) {
    const std::size_t w = kept[kKeptWidthAt], k = kept[kKeptFaultsAt];
    for (std::size_t i = 0; i < k; ++i)
        if (kept[kKeptIndexesAt + i] == j) return Load(kept + kKeptIndexesAt + k + w * i, w);
    return 0;
}

}  // namespace

CellList::Arena::Arena(std::shared_ptr<const TextSource> source, std::size_t cells, std::size_t storedBegin,
                       std::size_t storedEnd, bool pagesAhead)
    : Arena(std::move(source), cells, storedBegin, storedEnd,
            pagesAhead ? ChunkPages::Backing::Ahead : ChunkPages::Backing::OneCall) {}

CellList::Arena::Arena(std::shared_ptr<const TextSource> source, std::size_t cells, std::size_t storedBegin,
                       std::size_t storedEnd, ChunkPages::Backing backing)
    : pages_(std::make_unique<ChunkPages>(backing)) {
    auto layout = std::make_shared<Layout>();
    layout->source = std::move(source);
    layout->cells = std::min<std::size_t>(cells, 255);
    layout->storedEnd = storedEnd;
    layout->storedBegin = std::min(storedBegin, storedEnd);
    layout_ = std::move(layout);
}

CellList::Arena::~Arena() { LeaveChunk(); }

void CellList::Arena::LeaveChunk() noexcept {
    if (!chunk_) return;
    Release(chunk_, kChunkHold - added_);
    chunk_ = nullptr;
    added_ = 0;
}

CellList CellList::Arena::Add(const std::uint8_t* record, const std::bitset<256>& faulty, const std::uint32_t* errPos,
                              const std::vector<std::string_view>& others) {
    const Layout& l = *layout_;
    // The faulty cells in one pass; their positions' width from all of them.
    std::uint8_t index[255];
    std::uint32_t pos[255];
    std::size_t k = 0;
    std::uint32_t any = 0;
    // Word by word through the set bits: which cells are faulty follows no
    // pattern, so a test of every cell costs a mispredicted branch or two.
    const std::bitset<256> word(~std::uint64_t{0});
    std::bitset<256> rest = faulty;  // shifted by a word at a time, only where more cells follow
    for (std::size_t base = 0; base < l.cells; base += 64) {
        for (std::uint64_t bits = (rest & word).to_ullong(); bits != 0; bits &= bits - 1) {
            const std::size_t j = base + static_cast<std::size_t>(std::countr_zero(bits));
            if (j >= l.cells || errPos[j] == 0) continue;
            index[k] = static_cast<std::uint8_t>(j);
            pos[k++] = errPos[j];
            any |= errPos[j];
        }
        if (base + 64 < l.cells) rest >>= 64;
    }
    const std::size_t w = any <= 0xFF ? 1 : any <= kNarrowMax ? kNarrow : kWide;
    std::size_t bytes = kKeptIndexesAt + k * (1 + w) + l.StoredBytes();
    for (std::string_view t : others) bytes += kTextLengthBytes + t.size();
    bytes = (bytes + 1) & ~std::size_t{1};

    if (bytes > kChunkBytes - kChunkHeader) {  // built at once
        Builder b;
        b.Start();
        std::size_t other = 0, fault = 0;
        for (std::size_t j = 0; j < l.cells; ++j) {
            const std::uint32_t p = fault < k && index[fault] == j ? pos[fault++] : 0;
            if (l.source->HasStoredText(j)) {
                l.source->AddStoredText(record, j, p, b);
            } else {
                b.Add(other < others.size() ? others[other++] : std::string_view(), p);
            }
        }
        return b.Finish();
    }
    if (!chunk_ || used_ + bytes > kChunkBytes) {
        LeaveChunk();
        chunk_ = NewChunk(*pages_, layout_);
        used_ = kChunkHeader;
    }
    std::uint8_t* p = reinterpret_cast<std::uint8_t*>(chunk_) + used_;
    dbf::StoreUN(p + kKeptOffsetAt, used_, 2);
    p[kKeptWidthAt] = static_cast<std::uint8_t>(w);
    p[kKeptFaultsAt] = static_cast<std::uint8_t>(k);
    std::uint8_t* q = p + kKeptIndexesAt;
    std::memcpy(q, index, k);
    q += k;
    if (w == 1) {  // positions below 256, the most common
        for (std::size_t i = 0; i < k; ++i) q[i] = static_cast<std::uint8_t>(pos[i]);
        q += k;
    } else {
        for (std::size_t i = 0; i < k; ++i, q += w) Store(q, pos[i], w);
    }
    if (l.StoredBytes() > 0) std::memcpy(q, record + l.storedBegin, l.StoredBytes());
    q += l.StoredBytes();
    for (std::string_view t : others) {
        Store(q, static_cast<std::uint32_t>(t.size()), kTextLengthBytes);
        q += kTextLengthBytes;
        if (!t.empty()) std::memcpy(q, t.data(), t.size());
        q += t.size();
    }
    used_ += bytes;
    ++added_;  // counted in the arena's hold
    CellList list;
    list.word_ = reinterpret_cast<std::uintptr_t>(p) | kKeptTag;
    return list;
}

// The texts of a kept record, built as they would have been at once.
void CellList::Build() const {
    const std::uint8_t* kept = Kept(word_);
    Chunk* c = ChunkOf(kept);
    const Arena::Layout& l = *c->layout;
    const std::size_t w = kept[kKeptWidthAt], k = kept[kKeptFaultsAt];
    // The stored bytes back at their offsets in a record buffer.
    const std::uint8_t* stored = kept + kKeptIndexesAt + k * (1 + w);
    std::vector<std::uint8_t> buffer(l.storedEnd);
    if (l.StoredBytes() > 0) std::memcpy(buffer.data() + l.storedBegin, stored, l.StoredBytes());
    const std::uint8_t* record = buffer.data();
    const std::uint8_t* other = stored + l.StoredBytes();
    Builder b;
    b.Start();
    for (std::size_t j = 0; j < l.cells; ++j) {
        const std::uint32_t pos = KeptPos(kept, j);
        if (l.source->HasStoredText(j)) {
            l.source->AddStoredText(record, j, pos, b);
        } else {
            const std::size_t n = Load(other, kTextLengthBytes);
            b.Add({reinterpret_cast<const char*>(other + kTextLengthBytes), n}, pos);
            other += kTextLengthBytes + n;
        }
    }
    CellList built = b.Finish();
    Release(c);
    word_ = built.word_;
    built.word_ = 0;
}

void CellList::Free() noexcept {
    if (word_ == 0) return;  // an empty list, as every new entry starts
    if (word_ & kKeptTag) {
        Release(ChunkOf(Kept(word_)));
    } else {
        delete[] reinterpret_cast<std::uint8_t*>(word_);
    }
    word_ = 0;
}

CellList::~CellList() { Free(); }

const std::uint8_t* CellList::Block() const {
    if (word_ & kKeptTag) Build();
    return reinterpret_cast<const std::uint8_t*>(word_);
}

// ---- the block ----------------------------------------------------------------

CellList::CellList(const CellList& other) {
    if (other.word_ & kKeptTag) {
        ChunkOf(Kept(other.word_))->refs.fetch_add(1, std::memory_order_relaxed);
        word_ = other.word_;
    } else if (other.word_ != 0) {
        const std::size_t n = other.BlockSize();
        auto* block = new std::uint8_t[n];
        std::memcpy(block, other.Block(), n);
        word_ = reinterpret_cast<std::uintptr_t>(block);
    }
}

CellList& CellList::operator=(const CellList& other) {
    if (this != &other) {
        CellList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CellList& CellList::operator=(CellList&& other) noexcept {
    if (this != &other) {
        Free();
        word_ = other.word_;
        other.word_ = 0;
    }
    return *this;
}

std::size_t CellList::size() const {
    if (word_ & kKeptTag) return ChunkOf(Kept(word_))->layout->cells;
    return word_ ? Load(Block() + kCountOffset, kWide) : 0;
}

std::size_t CellList::Width() const { return Block()[kWidthOffset]; }

std::size_t CellList::Number(std::size_t offset) const { return Load(Block() + offset, Width()); }

std::size_t CellList::TextsStart() const {
    const std::size_t n = size();
    const std::size_t k = Load(Block() + kFaultCountOffset, kWide);
    return kNumbersOffset + Width() * (n + 2 * k);
}

std::size_t CellList::BlockSize() const {
    const std::size_t n = size();
    const std::size_t textBytes = n == 0 ? 0 : Number(kNumbersOffset + Width() * (n - 1));
    return TextsStart() + textBytes;
}

std::bitset<256> CellList::Faulty() const {
    std::bitset<256> faulty;
    if (word_ & kKeptTag) {
        const std::uint8_t* kept = Kept(word_);
        for (std::size_t i = 0; i < kept[kKeptFaultsAt]; ++i) faulty.set(kept[kKeptIndexesAt + i]);
        return faulty;
    }
    if (word_ == 0) return faulty;
    const std::size_t n = size(), k = Load(Block() + kFaultCountOffset, kWide), w = Width();
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t index = Number(kNumbersOffset + w * (n + i));
        if (index < faulty.size()) faulty.set(index);
    }
    return faulty;
}

rcell CellList::at(std::size_t j) const {
    if (j >= size()) throw std::out_of_range("CellList::at");
    return (*this)[j];
}

std::string_view CellList::Value(std::size_t j) const {
    const std::size_t w = Width();
    const std::size_t begin = j == 0 ? 0 : Number(kNumbersOffset + w * (j - 1));
    const std::size_t end = Number(kNumbersOffset + w * j);
    return {reinterpret_cast<const char*>(Block() + TextsStart() + begin), end - begin};
}

std::uint32_t CellList::ErrPos(std::size_t j) const {
    if (word_ & kKeptTag) return KeptPos(Kept(word_), j);
    const std::size_t n = size();
    const std::size_t k = Load(Block() + kFaultCountOffset, kWide);
    const std::size_t w = Width();
    const std::size_t indexes = kNumbersOffset + w * n;
    // The faulty cells are few; a linear look through their indexes.
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t index = Number(indexes + w * i);
        if (index == j) return static_cast<std::uint32_t>(Number(indexes + w * (k + i)));
        if (index > j) break;
    }
    return 0;
}

void CellList::SetValue(std::size_t j, std::string_view text) {
    const std::size_t n = size();
    Builder b;
    b.Start();
    for (std::size_t i = 0; i < n; ++i) b.Add(i == j ? text : Value(i), ErrPos(i));
    *this = b.Finish();
}

// ---- building ---------------------------------------------------------------

void CellList::Builder::Start() {
    texts_.clear();
    ends_.clear();
    faultIndex_.clear();
    faultPos_.clear();
}

void CellList::Builder::Add(std::string_view text, std::uint32_t errPos) {
    char* p = AddSpace(text.size(), errPos);
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
}

char* CellList::Builder::AddSpace(std::size_t n, std::uint32_t errPos) {
    const std::size_t at = texts_.size();
    if (n > kMaxTexts - at) throw std::length_error("CellList: texts of more than 4 GiB");
    if (errPos != 0) {
        faultIndex_.push_back(static_cast<std::uint32_t>(ends_.size()));
        faultPos_.push_back(errPos);
    }
    texts_.resize(at + n);
    ends_.push_back(static_cast<std::uint32_t>(at + n));
    return texts_.data() + at;
}

CellList CellList::Builder::Finish() {
    CellList list = Pack(texts_, ends_, faultIndex_, faultPos_);
    Start();
    return list;
}

CellList CellList::Pack(std::string_view texts, const std::vector<std::uint32_t>& ends,
                        const std::vector<std::uint32_t>& faultIndex, const std::vector<std::uint32_t>& faultPos) {
    CellList list;
    const std::size_t n = ends.size(), k = faultIndex.size();
    if (n == 0) return list;
    const auto fitsNarrow = [](const std::vector<std::uint32_t>& v) {
        return std::all_of(v.begin(), v.end(), [](std::uint32_t x) { return x <= kNarrowMax; });
    };
    const std::size_t w = fitsNarrow(ends) && fitsNarrow(faultIndex) && fitsNarrow(faultPos) ? kNarrow : kWide;
    const std::size_t textsStart = kNumbersOffset + w * (n + 2 * k);
    auto* p = new std::uint8_t[textsStart + texts.size()];
    list.word_ = reinterpret_cast<std::uintptr_t>(p);
    Store(p + kCountOffset, static_cast<std::uint32_t>(n), kWide);
    Store(p + kFaultCountOffset, static_cast<std::uint32_t>(k), kWide);
    p[kWidthOffset] = static_cast<std::uint8_t>(w);
    std::uint8_t* q = p + kNumbersOffset;
    for (const std::vector<std::uint32_t>* numbers : {&ends, &faultIndex, &faultPos}) {
        for (std::uint32_t v : *numbers) {
            Store(q, v, w);
            q += w;
        }
    }
    if (!texts.empty()) std::memcpy(q, texts.data(), texts.size());
    return list;
}
