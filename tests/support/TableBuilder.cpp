/*
 * Assembles .dbf and .dbt images in memory and saves them, along with a temporary directory and
 * byte-level file helpers. Chained setters gather the version, fields, records and header
 * overrides, and Bytes joins them into one string that Write stores. Record is the exception to
 * this late layout: it pads its texts at once by the version and fields set so far, so those calls
 * must come before it. Memo blocks go straight into an image that grows as needed, and the counter
 * is laid over its start only when Bytes is called.
 */
#include "support/TableBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

TableBuilder& TableBuilder::Version(std::uint8_t v) { version_ = v; return *this; }
TableBuilder& TableBuilder::Date(std::uint8_t yy, std::uint8_t mm, std::uint8_t dd) {
    date_[0] = yy; date_[1] = mm; date_[2] = dd;
    return *this;
}
TableBuilder& TableBuilder::Field(const std::string& name, char type, std::uint8_t len,
                                  std::uint8_t dec, std::uint8_t size) {
    fields_.push_back({name, type, len, dec, size});
    return *this;
}

// The top bit is ignored, so 0x7F and 0xFF both select the extended layout.
static bool IsExtended(std::uint8_t version) { return (version & 0x7F) == 0x7F; }

// Goes by the declared fields, not by the texts given: missing texts become blank fields and
// surplus ones are ignored. With a field of length 4, "Ann" is stored as "Ann" and one space.
TableBuilder& TableBuilder::Record(const std::vector<std::string>& fields, char status) {
    std::string rec(1, status);
    const bool ext = IsExtended(version_);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const FieldSpec& f = fields_[i];
        std::size_t width = ext && f.size ? f.size : f.len;
        std::string t = i < fields.size() ? fields[i] : std::string();
        // Cutting must come before padding, or width - t.size() would wrap around for a text that
        // is too long.
        if (t.size() > width) t.resize(width);
        t.append(width - t.size(), ext ? '\0' : ' ');
        rec += t;
    }
    records_.push_back(rec);
    return *this;
}
TableBuilder& TableBuilder::RawRecord(const std::string& bytes, char status) {
    records_.push_back(std::string(1, status) + bytes);
    return *this;
}
// The flag, not the value, marks an override, so a count of 0 can be forced too. Overrides alter
// only the number written in the header; the bytes that follow stay the same.
TableBuilder& TableBuilder::RecCount(std::uint32_t n) { hasRecCount_ = true; recCount_ = n; return *this; }
TableBuilder& TableBuilder::HeaderLen(std::uint16_t n) { hasHeaderLen_ = true; headerLen_ = n; return *this; }
TableBuilder& TableBuilder::RecLen(std::uint16_t n) { hasRecLen_ = true; recLen_ = n; return *this; }
TableBuilder& TableBuilder::HeaderPadding(std::uint16_t n) { padding_ = n; return *this; }
TableBuilder& TableBuilder::NoTerminator() { terminator_ = false; return *this; }
TableBuilder& TableBuilder::NoEofMarker() { eof_ = false; return *this; }

// Starts at 1 for the status byte; one field of length 4 gives 5. Records added by RawRecord have
// no influence on it.
std::uint16_t TableBuilder::ComputedRecLen() const {
    unsigned n = 1;
    const bool ext = IsExtended(version_);
    for (const FieldSpec& f : fields_) n += ext && f.size ? f.size : f.len;
    return static_cast<std::uint16_t>(n);
}
// One field with terminator and no padding gives 32 + 32 + 1 = 65, which is also the offset of the
// first record's status byte.
std::uint16_t TableBuilder::ComputedHeaderLen() const {
    return static_cast<std::uint16_t>(32 + 32 * fields_.size() + (terminator_ ? 1 : 0) + padding_);
}

std::string Le16(std::uint16_t v) {
    std::string s(2, '\0');
    s[0] = static_cast<char>(v & 0xFF);
    s[1] = static_cast<char>(v >> 8);
    return s;
}
std::string Le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string TableBuilder::Bytes() const {
    std::string out;
    out += static_cast<char>(version_);
    // The explicit length keeps zero bytes in the date, which would otherwise end the string.
    out += std::string(reinterpret_cast<const char*>(date_), 3);
    out += Le32(hasRecCount_ ? recCount_ : static_cast<std::uint32_t>(records_.size()));
    out += Le16(hasHeaderLen_ ? headerLen_ : ComputedHeaderLen());
    out += Le16(hasRecLen_ ? recLen_ : ComputedRecLen());
    // The fields so far take 1 + 3 + 4 + 2 + 2 = 12 bytes; 20 more fill the 32-byte header before
    // the field descriptors.
    out += std::string(20, '\0');
    for (const FieldSpec& f : fields_) {
        std::string d(32, '\0');
        // A name may fill all 11 bytes, and then no zero byte follows it; the type comes next at
        // offset 11.
        for (std::size_t i = 0; i < f.name.size() && i < 11; ++i) d[i] = f.name[i];
        d[11] = f.type;
        d[16] = static_cast<char>(f.len);
        d[17] = static_cast<char>(f.dec);
        out += d;
    }
    if (terminator_) out += '\x0D';
    out += std::string(padding_, '\0');
    for (const std::string& r : records_) out += r;
    if (eof_) out += '\x1A';
    return out;
}

void TableBuilder::Write(const std::string& path) const { WriteFileBytes(path, Bytes()); }

// Gaps before offset are filled with zeros. Bytes already there are overwritten, so of two
// overlapping memos the later call wins.
void MemoBuilder::Put(std::uint64_t offset, const std::string& bytes) {
    if (image_.size() < offset + bytes.size()) image_.resize(offset + bytes.size(), '\0');
    image_.replace(offset, bytes.size(), bytes);
}
// Block 1 starts at offset 512. A text of more than 511 bytes runs on with its end mark into the
// next block.
MemoBuilder& MemoBuilder::Standard(std::uint32_t block, const std::string& text) {
    Put(std::uint64_t(block) * 512, text + '\x1A');
    return *this;
}
MemoBuilder& MemoBuilder::Raw(std::uint32_t block, const std::string& bytes) {
    Put(std::uint64_t(block) * 512, bytes);
    return *this;
}
// Data past 508 bytes is dropped, not carried over: 508 + 4 link bytes make up the 512 of one
// block, and the caller chains longer texts itself.
MemoBuilder& MemoBuilder::ExtendedBlock(std::uint32_t block, const std::string& data, std::uint32_t link) {
    std::string b = data.substr(0, 508);
    b.resize(508, '\0');
    b += Le32(link);
    Put(std::uint64_t(block) * 512, b);
    return *this;
}
MemoBuilder& MemoBuilder::EndAfterBlock(std::uint32_t lastBlock) {
    // Also cuts an image that is longer, so call it after the blocks are placed. A lastBlock of 2
    // gives 1536 bytes.
    image_.resize((std::uint64_t(lastBlock) + 1) * 512, '\0');
    return *this;
}
std::string MemoBuilder::Bytes() const {
    std::string out = image_;
    if (out.size() < 512) out.resize(512, '\0');
    // Replaces whatever was put in the first four bytes of block 0.
    out.replace(0, 4, Le32(counter_));
    return out;
}
void MemoBuilder::Write(const std::string& path) const { WriteFileBytes(path, Bytes()); }

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: take random names until one is a new directory.
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        auto p = std::filesystem::temp_directory_path() / ("dbfcheck-test-" + std::to_string(rd()));
        std::error_code ec;
        // Gives false for a name already in use as well as for an error, so path_ stays empty and
        // the loop tries another name.
        if (std::filesystem::create_directory(p, ec)) path_ = p.string();
    }
    if (path_.empty()) throw std::runtime_error("cannot create a temporary directory");
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "dbfcheck-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs the string's own
    // buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
#endif
}
TempDir::~TempDir() {
    std::error_code ec;
    // Restores the owner's rights on the directory first, as a test may have taken them away and
    // its content could then not be removed. The error_code forms keep the destructor from
    // throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    // An empty file sets the fail state of ss, but str() still gives the empty string.
    ss << in.rdbuf();
    return ss.str();
}
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
bool PathExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// For "abc" and "abXY" the result is 2 and 3. The length checks come first, so neither string is
// read past its end.
std::vector<std::size_t> DiffOffsets(const std::string& a, const std::string& b) {
    std::vector<std::size_t> d;
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) d.push_back(i);
    return d;
}

}  // namespace testsupport
