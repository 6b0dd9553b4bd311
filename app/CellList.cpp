#include "app/CellList.h"

#include "dbf/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kCountOffset = 0;
constexpr std::size_t kFaultCountOffset = 4;
constexpr std::size_t kWidthOffset = 8;
// An odd offset, so the numbers from here on are not aligned; they go through Load and Store, not
// through a pointer to a wider type.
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

CellList::CellList(const CellList& other) {
    if (other.block_) {
        const std::size_t n = other.BlockSize();
        block_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
        std::memcpy(block_.get(), other.block_.get(), n);
    }
}

CellList& CellList::operator=(const CellList& other) {
    if (this != &other) {
        CellList copy(other);
        block_ = std::move(copy.block_);
    }
    return *this;
}

std::size_t CellList::size() const { return block_ ? Load(block_.get() + kCountOffset, kWide) : 0; }

std::size_t CellList::Width() const { return block_[kWidthOffset]; }

std::size_t CellList::Number(std::size_t offset) const { return Load(block_.get() + offset, Width()); }

std::size_t CellList::TextsStart() const {
    const std::size_t n = size();
    const std::size_t k = Load(block_.get() + kFaultCountOffset, kWide);
    return kNumbersOffset + Width() * (n + 2 * k);
}

std::size_t CellList::BlockSize() const {
    const std::size_t n = size();
    // The last cell's end is the length of all texts together.
    const std::size_t textBytes = n == 0 ? 0 : Number(kNumbersOffset + Width() * (n - 1));
    return TextsStart() + textBytes;
}

rcell CellList::at(std::size_t j) const {
    if (j >= size()) throw std::out_of_range("CellList::at");
    return (*this)[j];
}

std::string_view CellList::Value(std::size_t j) const {
    const std::size_t w = Width();
    const std::size_t begin = j == 0 ? 0 : Number(kNumbersOffset + w * (j - 1));
    const std::size_t end = Number(kNumbersOffset + w * j);
    return {reinterpret_cast<const char*>(block_.get() + TextsStart() + begin), end - begin};
}

std::uint32_t CellList::ErrPos(std::size_t j) const {
    const std::size_t n = size();
    const std::size_t k = Load(block_.get() + kFaultCountOffset, kWide);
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

// Packs the whole list anew, since a text of another length shifts the later ends and may change
// the number width. text may point into this list, because the old block is freed only after the
// new one is complete. With j at or beyond size() the contents stay the same.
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
    // Written as a subtraction so that the test itself cannot overflow; at never exceeds
    // kMaxTexts.
    if (n > kMaxTexts - at) throw std::length_error("CellList: texts of more than 4 GiB");
    if (errPos != 0) {
        // The cell's end is not pushed yet, so the count of ends is this cell's index.
        faultIndex_.push_back(static_cast<std::uint32_t>(ends_.size()));
        faultPos_.push_back(errPos);
    }
    // Growing may move the storage, which is why a place returned earlier is no longer valid after
    // the next call.
    texts_.resize(at + n);
    ends_.push_back(static_cast<std::uint32_t>(at + n));
    return texts_.data() + at;
}

CellList CellList::Builder::Finish() {
    CellList list = Pack(texts_, ends_, faultIndex_, faultPos_);
    // Leaves the builder empty, so the next list can begin without a call to Start.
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
    list.block_ = std::make_unique_for_overwrite<std::uint8_t[]>(textsStart + texts.size());
    std::uint8_t* p = list.block_.get();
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
