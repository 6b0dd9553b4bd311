// The field catalogue: appending entries from descriptors and the storage
// sizes and offsets of both record layouts.
//
// The descriptor layout is in DbfFormat.h.
//
// Offsets in the record buffer are assigned as entries are appended, in
// 16-bit arithmetic: the first field starts at 1 (byte 0 is the status
// byte), each further one after the previous field's Len (standard layout)
// or storage size (extended layout).
#include "dbf/TDBF_Fields.h"

#include <algorithm>
#include <cstring>

#include "dbf/DbfFormat.h"
#include "dbf/ExtendedCodec.h"

namespace dbf {

namespace {

constexpr std::uint8_t kMaxFields = 255;
constexpr std::uint16_t kFirstFieldOffset = 1;
constexpr unsigned kMaxStorageSize = 255;  // what the 8-bit Size can hold
constexpr std::uint8_t kMaxLen = 255;
constexpr unsigned kWidestPStorage = kMaxLen + 1u;  // count byte and 255 characters

// Storage bytes of an extended-layout field (the table in ExtendedCodec.h). Only P of Len 255 needs 256,
// one more than Size holds.
unsigned StorageWidth(char fieldType, std::uint8_t len, std::uint8_t dec) {
    auto integerWidth = [](std::uint8_t l) -> unsigned {
        if (l <= 2) return 1;
        if (l <= 4) return 2;
        if (l <= 7) return 3;
        if (l <= 9) return 4;
        if (l <= 12) return 5;
        if (l <= 14) return 6;
        if (l <= 16) return 7;
        return 8;
    };
    auto floatWidth = [](std::uint8_t l) -> unsigned {
        if (l <= 7) return kSingleSize;
        if (l <= 11) return kReal48Size;
        if (l <= 15) return kDoubleSize;
        return kExtended80Size;
    };
    switch (fieldType) {
        case kTypeBinaryMemo: case kTypeMemo: return kMemoRefSize;
        case kTypeDate: return kDayNumberSize;
        case kTypeTime: return kTimeMsSize;
        case kTypeDateTime: return kDateTimeSize;
        case kTypeLogical: return kLogicalSize;
        case kTypeXorText: return kXorTextStart + len;
        case kTypeInteger: return integerWidth(len);
        case kTypeFloat: return floatWidth(len);
        case kTypeNumeric: return dec > 0 ? floatWidth(len) : integerWidth(len);
        default: return len;
    }
}

// Bytes that an extended entry occupies in the record: its Size, except for
// a P field of Len 255, whose 256 bytes do not fit the 8-bit Size.
unsigned OccupiedWidth(const TDBF_FieldRec& e) {
    if (e.FieldType == kTypeXorText && e.Len == kMaxLen) return kWidestPStorage;
    return e.Size;
}

// Places the last entry: the first field at 1, each further one right after
// the record bytes of the one before it.
template <typename Width>
void PlaceLast(TDBF_Fields& fields, Width recordBytes) {
    TDBF_FieldRec& last = fields.Items.back();
    if (fields.Items.size() == 1) {
        last.Offset = kFirstFieldOffset;
    } else {
        const TDBF_FieldRec& prev = fields.Items[fields.Items.size() - 2];
        last.Offset = static_cast<std::uint16_t>(prev.Offset + recordBytes(prev));
    }
}

}  // namespace

TDBF_FieldRec FieldInfo(const TDBF_Fields& fields, std::uint8_t index) {
    if (index < fields.Count && index < fields.Items.size()) return fields.Items[index];
    return TDBF_FieldRec{};
}

void ClearFields(TDBF_Fields& fields) {
    fields.Items.clear();
    fields.Count = 0;
}

bool AddField(TDBF_Fields& fields, const std::uint8_t* descriptor, bool extended) {
    if (fields.Count >= kMaxFields) return false;
    TDBF_FieldRec e;
    const void* nul = std::memchr(descriptor + kDescName, 0, kDescNameBytes);
    std::size_t nameLen = nul ? static_cast<const std::uint8_t*>(nul) - (descriptor + kDescName)
                              : kDescNameBytes;
    nameLen = std::min<std::size_t>(nameLen, kMaxFieldName);
    e.Name.assign(reinterpret_cast<const char*>(descriptor + kDescName), nameLen);
    e.FieldType = static_cast<char>(descriptor[kDescType]);
    e.Len = descriptor[kDescLen];
    e.Dec = descriptor[kDescDec];
    fields.Items.push_back(e);
    fields.Count = static_cast<std::uint8_t>(fields.Items.size());
    if (extended) {
        StorageSize(fields, e.FieldType);
    } else {
        PlaceLast(fields, [](const TDBF_FieldRec& prev) { return prev.Len; });
        fields.Items.back().Size = 0;
    }
    return true;
}

std::string FieldNameOf(const TDBF_Fields& fields, std::uint8_t index) {
    if (index < fields.Count && index < fields.Items.size()) return fields.Items[index].Name;
    return std::string();
}

void StorageSize(TDBF_Fields& fields, char fieldType) {
    if (fields.Items.empty()) return;
    TDBF_FieldRec& last = fields.Items.back();
    last.Size = static_cast<std::uint8_t>(
        std::min(StorageWidth(fieldType, last.Len, last.Dec), kMaxStorageSize));
    PlaceLast(fields, OccupiedWidth);
}

}  // namespace dbf
