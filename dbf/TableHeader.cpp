#include "dbf/TableHeader.h"

#include <algorithm>
#include <vector>

#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Fields.h"

namespace dbf {

namespace {

constexpr std::uint8_t kVersionDbase2 = 0x02;
constexpr std::uint8_t kVersionDbase7 = 0x04;
constexpr std::uint8_t kVersionDbase7Memo = 0x8C;
// The header bytes and the terminator.
constexpr std::uint64_t kLeastHeaderLength = kHeaderSize + 1;
// What a header may hold after its last descriptor when no slot starts with
// the terminator: the terminator's byte and the 0x00 some writers put after it.
constexpr std::uint64_t kTerminatorRoom = 2;

}  // namespace

HeaderVerdict CheckTableHeader(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    auto fault = [](HeaderFault f, std::uint64_t value = 0, std::uint64_t limit = 0) {
        return HeaderVerdict{f, value, limit};
    };
    if (fileSize < kHeaderSize || head.size() < kHeaderSize) return fault(HeaderFault::ShorterThanHeader, fileSize);
    const std::uint8_t version = head[kHdrVersion];
    if (version == kVersionDbase2) return {};
    const std::uint64_t headerLen = LoadU16(head.data() + kHdrHeaderLen);
    const std::uint64_t recLen = LoadU16(head.data() + kHdrRecLen);
    if (headerLen < kLeastHeaderLength) return fault(HeaderFault::HeaderLengthTooSmall, headerLen);
    if (recLen == 0) return fault(HeaderFault::RecordLengthZero);
    if (fileSize < headerLen) return fault(HeaderFault::HeaderBeyondFile, headerLen, fileSize);
    if (version == kVersionDbase7 || version == kVersionDbase7Memo) return {};

    // The descriptors inside the header length, as the catalogue takes them.
    const bool extended = (version & kExtendedMask) == kExtendedMask;
    TDBF_Fields fields;
    std::uint64_t pos = kHeaderSize;
    bool terminated = false;
    while (pos < head.size()) {
        if (head[pos] == kDescTerminator) {
            terminated = true;
            break;
        }
        if (pos + kDescriptorSize > headerLen || pos + kDescriptorSize > head.size()) break;
        if (fields.Count == kMaxDescriptors) break;
        AddField(fields, head.data() + pos, extended);
        pos += kDescriptorSize;
    }
    if (fields.Count == 0 && !terminated) return fault(HeaderFault::NoFieldDescriptor);
    if (!terminated && fields.Count < kMaxDescriptors && headerLen - pos > kTerminatorRoom)
        return fault(HeaderFault::DescriptorsBeyondHeader, headerLen);
    for (std::size_t i = 0; i < fields.Items.size(); ++i)
        if (fields.Items[i].Offset >= recLen) return fault(HeaderFault::FieldBeyondRecord, i + 1, recLen);
    return {};
}

HeaderVerdict CheckTableHeader(plat::FileHandle handle) {
    if (handle <= 0) return {};
    const std::int64_t size = plat::FileSizeOf(handle);
    if (size < 0) return {};
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                                             kHeaderCheckBytes));
    std::vector<std::uint8_t> head(want);
    const std::int64_t got = want > 0 ? plat::FileReadAt(handle, 0, head.data(), static_cast<std::int64_t>(want)) : 0;
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // A file cut since its size was taken is judged on what it holds.
    const std::uint64_t fileSize = head.size() < want ? head.size() : static_cast<std::uint64_t>(size);
    return CheckTableHeader(head, fileSize);
}

}  // namespace dbf
