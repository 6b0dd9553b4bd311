// A set of byte ranges [first, end) of a file: the places that a sequence of
// writes was allowed to change.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class ByteRanges {
public:
    void Add(std::uint64_t first, std::uint64_t count) {
        if (count) ranges_.emplace_back(first, first + count);
    }
    bool Contains(std::uint64_t offset) const {
        for (const auto& [first, end] : ranges_)
            if (offset >= first && offset < end) return true;
        return false;
    }
    // One past the last byte of any range, 0 when there is none.
    std::uint64_t End() const {
        std::uint64_t e = 0;
        for (const auto& r : ranges_) e = r.second > e ? r.second : e;
        return e;
    }
    void Clear() { ranges_.clear(); }

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
};
