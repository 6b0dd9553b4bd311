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
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One field of a faulty record: its text as the checker saw it and the
// 1-based position of the first byte that broke the rule (0 = passed).
struct rcell {
    std::string Value;
    std::uint32_t ErrPos = 0;
};
using ars = std::vector<rcell>;

class CellList {
public:
    CellList() = default;
    explicit CellList(const ars& cells);
    CellList(const CellList& other);
    CellList& operator=(const CellList& other);
    CellList(CellList&&) noexcept = default;
    CellList& operator=(CellList&&) noexcept = default;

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
    static CellList Pack(std::string_view texts, const std::vector<std::uint32_t>& ends,
                         const std::vector<std::uint32_t>& faultIndex, const std::vector<std::uint32_t>& faultPos);
    std::size_t Number(std::size_t offset) const;  // a w-byte number at offset
    std::size_t Width() const;
    std::size_t TextsStart() const;
    std::size_t BlockSize() const;

    std::unique_ptr<std::uint8_t[]> block_;
};
