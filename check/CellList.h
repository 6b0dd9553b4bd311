// The cells of one faulty record, packed into one heap block: every field's
// text and the positions of the faulty ones. A table where every record is
// faulty keeps one entry per record, so an entry costs little more than the
// record's own bytes.
//
// Block layout (all integers little-endian, w = 2 or 4 bytes each):
//   offset          size  content
//   0               4     n: number of cells
//   4               4     k: number of cells with a non-zero position
//   8               1     w: width of the numbers below, 4 when a text
//                         offset, an index or a position exceeds 65535
//   9               w*n   end of cell j's text, counted from the texts' start
//   9+w*n           w*k   indexes of the cells with a position, ascending
//   9+w*(n+k)       w*k   their positions, in the same order
//   9+w*(n+2k)      ...   the texts of cells 0..n-1, one after another
// An empty list holds no block.
//
// A list may instead stand for a record kept in an Arena (below): its stored
// bytes, the positions and the texts that are not stored bytes; the texts are
// then built the first time one is asked for.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/ChunkPages.h"

// One field of a faulty record: its text as the checker saw it and the
// 1-based position of the first byte that broke the rule (0 = passed).
struct rcell {
    std::string Value;
    std::uint32_t ErrPos = 0;
};
using ars = std::vector<rcell>;

class CellList {
public:
    class Builder;
    class Arena;
    // How the texts of a record's cells are made from its stored bytes.
    class TextSource {
    public:
        virtual ~TextSource() = default;
        // True when cell j's text is made from the record's bytes.
        virtual bool HasStoredText(std::size_t j) const = 0;
        // Adds cell j's text, made from the record buffer at record.
        virtual void AddStoredText(const std::uint8_t* record, std::size_t j, std::uint32_t errPos,
                                   Builder& cells) const = 0;
    };

    CellList() = default;
    explicit CellList(const ars& cells);
    CellList(const CellList& other);
    CellList& operator=(const CellList& other);
    CellList(CellList&& other) noexcept : word_(other.word_) { other.word_ = 0; }
    CellList& operator=(CellList&& other) noexcept;
    ~CellList();

    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // A copy of cell j; j must be below size().
    rcell operator[](std::size_t j) const { return {std::string(Value(j)), ErrPos(j)}; }
    // As operator[], but std::out_of_range for j at or beyond size().
    rcell at(std::size_t j) const;

    std::string_view Value(std::size_t j) const;
    std::uint32_t ErrPos(std::size_t j) const;
    // Replaces the text of cell j (j below size()); the positions stay.
    void SetValue(std::size_t j, std::string_view text);
    // The cells below 256 with a non-zero position.
    std::bitset<256> Faulty() const;

    // Cells in order, each a copy as operator[] gives it.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = rcell;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = rcell;
        const_iterator(const CellList* list, std::size_t j) : list_(list), j_(j) {}
        rcell operator*() const { return (*list_)[j_]; }
        const_iterator& operator++() {
            ++j_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return j_ == o.j_; }

    private:
        const CellList* list_;
        std::size_t j_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Builds a list cell by cell without a vector of strings in between:
    // Add for cells 0..n-1 in order, then Finish. The builder's own storage
    // is kept from one list to the next.
    class Builder {
    public:
        void Start();
        void Add(std::string_view text, std::uint32_t errPos);
        // Adds a cell of n bytes of text, which the caller writes at the
        // place returned before the next call.
        char* AddSpace(std::size_t n, std::uint32_t errPos);
        CellList Finish();

    private:
        std::string texts_;
        std::vector<std::uint32_t> ends_;
        std::vector<std::uint32_t> faultIndex_;
        std::vector<std::uint32_t> faultPos_;
    };

private:
    friend class Arena;
    static CellList Pack(std::string_view texts, const std::vector<std::uint32_t>& ends,
                         const std::vector<std::uint32_t>& faultIndex, const std::vector<std::uint32_t>& faultPos);
    std::size_t Number(std::size_t offset) const;  // a w-byte number at offset
    std::size_t Width() const;
    std::size_t TextsStart() const;
    std::size_t BlockSize() const;
    const std::uint8_t* Block() const;  // the block, built first for a kept record
    void Build() const;
    void Free() noexcept;

    // The block's address, or a kept record's address + 1 (kept records lie
    // at even addresses); 0 for an empty list.
    mutable std::uintptr_t word_ = 0;
};

// Faulty records kept as their stored bytes, many to a chunk of memory: a
// table whose every record is faulty costs little more than its own size.
// A chunk lives while a list stands for one of its records.
//
// Kept record layout (at an even offset of its chunk; b..e: the bytes of the
// record buffer that hold the stored texts):
//   offset      size  content
//   0           2     the record's offset in its chunk
//   2           1     w: width of the positions (1, 2 or 4)
//   3           1     k: number of faulty cells
//   4           k     their indexes, ascending
//   4+k         w*k   their positions, in the same order
//   4+k+w*k     e-b   the record buffer's bytes b..e-1
//   ...               for each cell without a stored text, in order: its
//                     text's length (4 bytes) and the text
class CellList::Arena {
public:
    // cells: cells per record (at most 255); the record buffer's bytes from
    // storedBegin up to storedEnd hold every stored text. pagesAhead: a
    // thread of its own may back the pages of the chunks to come
    // (ChunkPages).
    Arena(std::shared_ptr<const TextSource> source, std::size_t cells, std::size_t storedBegin,
          std::size_t storedEnd, bool pagesAhead = false);
    // As above, the chunks' pages backed as backing says.
    Arena(std::shared_ptr<const TextSource> source, std::size_t cells, std::size_t storedBegin,
          std::size_t storedEnd, ChunkPages::Backing backing);
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    // The list of one record: record is its record buffer (only the bytes
    // from storedBegin up to storedEnd are read), the cells in faulty with a
    // non-zero position in errPos (one per cell) are the faulty ones, others
    // holds the texts of the cells without a stored text, in order. A record
    // too big for a chunk is built at once.
    CellList Add(const std::uint8_t* record, const std::bitset<256>& faulty, const std::uint32_t* errPos,
                 const std::vector<std::string_view>& others);

    struct Layout;
    struct Chunk;

private:
    void LeaveChunk() noexcept;

    std::shared_ptr<const Layout> layout_;
    std::unique_ptr<ChunkPages> pages_;
    Chunk* chunk_ = nullptr;  // the chunk being filled, held by the arena too
    std::size_t used_ = 0;
    std::size_t added_ = 0;  // lists made of chunk_'s records
};
