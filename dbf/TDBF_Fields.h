// The field catalogue of a table and its free routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbf {

struct TDBF_FieldRec {
    std::string Name;        // at most 10 one-byte characters
    char FieldType = 0;      // descriptor byte 11
    std::uint16_t Offset = 0;  // first byte in the record buffer; the first field is at 1
    std::uint8_t Size = 0;   // storage size in the extended layout, 0 in the standard one
    std::uint8_t Len = 0;    // descriptor byte 16
    std::uint8_t Dec = 0;    // descriptor byte 17
};

struct TDBF_Fields {
    std::vector<TDBF_FieldRec> Items;
    std::uint8_t Count = 0;  // at most 255 entries
};

// A copy of entry Index; all members 0 or empty when Index >= Count.
TDBF_FieldRec FieldInfo(const TDBF_Fields& fields, std::uint8_t index);
void ClearFields(TDBF_Fields& fields);
// Appends one entry made from a 32-byte descriptor. Returns false (and
// appends nothing) when the catalogue already holds 255 entries.
bool AddField(TDBF_Fields& fields, const std::uint8_t* descriptor, bool extended);
std::string FieldNameOf(const TDBF_Fields& fields, std::uint8_t index);
// Sets Size and Offset of the last entry by the extended layout's rule.
void StorageSize(TDBF_Fields& fields, char fieldType);

}  // namespace dbf
