// Test fixtures: builds .dbf and .dbt files byte for byte, and small file
// helpers. The builder knows only the file layout, not the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct FieldSpec {
    std::string name;
    char type = 'C';
    std::uint8_t len = 0;
    std::uint8_t dec = 0;
    std::uint8_t size = 0;  // storage bytes in the extended layout (0 = len)
};

class TableBuilder {
public:
    TableBuilder& Version(std::uint8_t v);
    TableBuilder& Date(std::uint8_t yy, std::uint8_t mm, std::uint8_t dd);
    TableBuilder& Field(const std::string& name, char type, std::uint8_t len, std::uint8_t dec = 0,
                        std::uint8_t size = 0);
    // A record from its field texts: each text is padded with spaces (or cut)
    // to the field's width; in the extended layout give raw bytes of exactly
    // the storage size. status is the status byte.
    TableBuilder& Record(const std::vector<std::string>& fields, char status = ' ');
    // A record from its raw bytes after the status byte (no padding).
    TableBuilder& RawRecord(const std::string& bytes, char status = ' ');
    // Header overrides for damaged tables.
    TableBuilder& RecCount(std::uint32_t n);
    TableBuilder& HeaderLen(std::uint16_t n);
    TableBuilder& RecLen(std::uint16_t n);
    // Bytes between the terminator and the first record.
    TableBuilder& HeaderPadding(std::uint16_t n);
    TableBuilder& NoTerminator();
    TableBuilder& NoEofMarker();

    std::uint16_t ComputedRecLen() const;
    std::uint16_t ComputedHeaderLen() const;
    std::string Bytes() const;
    void Write(const std::string& path) const;

private:
    std::uint8_t version_ = 0x03;
    std::uint8_t date_[3] = {24, 1, 15};
    std::vector<FieldSpec> fields_;
    std::vector<std::string> records_;  // status byte included
    bool hasRecCount_ = false, hasHeaderLen_ = false, hasRecLen_ = false;
    std::uint32_t recCount_ = 0;
    std::uint16_t headerLen_ = 0, recLen_ = 0, padding_ = 0;
    bool terminator_ = true, eof_ = true;
};

// A .dbt image: block 0 holds the counter; memos are placed at given blocks.
class MemoBuilder {
public:
    explicit MemoBuilder(std::uint32_t counter) : counter_(counter) {}
    // Standard layout: text followed by 0x1A from the start of block.
    MemoBuilder& Standard(std::uint32_t block, const std::string& text);
    // Raw bytes at block * 512.
    MemoBuilder& Raw(std::uint32_t block, const std::string& bytes);
    // Extended layout: one block with 508 data bytes (text, then 0x00 fill) and a link.
    MemoBuilder& ExtendedBlock(std::uint32_t block, const std::string& data, std::uint32_t link);
    // Pads the file to end after block lastBlock.
    MemoBuilder& EndAfterBlock(std::uint32_t lastBlock);
    std::string Bytes() const;
    void Write(const std::string& path) const;

private:
    void Put(std::uint64_t offset, const std::string& bytes);
    std::uint32_t counter_;
    std::string image_;
};

// A fresh directory below the system's temp folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

// Lists the byte offsets where a and b differ (a longer file's extra bytes
// count as differences), for data-safety assertions.
std::vector<std::size_t> DiffOffsets(const std::string& a, const std::string& b);

// little-endian byte strings
std::string Le16(std::uint16_t v);
std::string Le32(std::uint32_t v);

}  // namespace testsupport
