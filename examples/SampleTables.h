// The sample tables of examples/ and their list file, built byte for byte.
// mkexamples writes them; the batch tests regenerate them and compare them
// with the committed files.
//
// Table texts are DOS 866 bytes (the code page of the tables).
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace samples {

// .dbf layout written here (integers little-endian):
//   offset size  content
//   0      1     version: 0x03, or 0x83 for a table with a .dbt memo file
//   1      3     date of last update: year % 100, month, day
//   4      4     record count
//   8      2     header length: 32 + 32 * fields + 1
//   10     2     record length: 1 + sum of the field lengths
//   12     20    zero
//   32     32*n  descriptors: name (11, NUL-filled), type (1), 4 zero,
//                length (1), decimals (1), 14 zero
//   ...    1     0x0D
//   records: status byte (' ' or '*'), the field texts; then 0x1A
// .dbt: 512-byte blocks; block 0 bytes 0-3 the highest block in use; each
// memo from the start of its block, text then 0x1A, zero fill to the block end.
inline constexpr std::uint8_t kVersionPlain = 0x03;
inline constexpr std::uint8_t kVersionMemo = 0x83;
inline constexpr std::uint8_t kDate[3] = {24, 1, 15};  // fixed, so regeneration is stable
inline constexpr unsigned kHeaderBytes = 32;
inline constexpr unsigned kDescriptorBytes = 32;
inline constexpr unsigned kDescType = 11;
inline constexpr unsigned kDescLen = 16;
inline constexpr unsigned kDescDec = 17;
inline constexpr unsigned kNameBytes = 11;
inline constexpr char kTerminator = 0x0D;
inline constexpr char kEofMarker = 0x1A;
inline constexpr char kMemoEnd = 0x1A;
inline constexpr unsigned kMemoBlock = 512;
inline constexpr unsigned kMemoRefWidth = 10;
inline constexpr char kLive = ' ';
inline constexpr char kDeleted = '*';

struct SampleFile {
    std::string name;   // file name inside the examples directory
    std::string bytes;  // its whole content
};

inline std::string Le(std::uint32_t v, unsigned width) {
    std::string s(width, '\0');
    for (unsigned i = 0; i < width; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

struct Field {
    std::string name;
    char type;
    std::uint8_t len;
    std::uint8_t dec;
};

// A table image: fields, records of field texts (padded with spaces or cut
// to the field length), and an optional record count that differs from the
// records given.
class Table {
public:
    explicit Table(std::vector<Field> fields, std::uint8_t version = kVersionPlain)
        : fields_(std::move(fields)), version_(version) {}

    Table& Record(const std::vector<std::string>& texts, char status = kLive) {
        std::string rec(1, status);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            std::string t = i < texts.size() ? texts[i] : std::string();
            t.resize(fields_[i].len, ' ');
            rec += t;
        }
        records_.push_back(rec);
        return *this;
    }
    Table& StatedCount(std::uint32_t n) {
        statedCount_ = n;
        hasStatedCount_ = true;
        return *this;
    }

    std::string Bytes() const {
        unsigned recLen = 1;
        for (const Field& f : fields_) recLen += f.len;
        const auto headerLen = static_cast<unsigned>(kHeaderBytes + kDescriptorBytes * fields_.size() + 1);
        const std::uint32_t count =
            hasStatedCount_ ? statedCount_ : static_cast<std::uint32_t>(records_.size());

        std::string out(1, static_cast<char>(version_));
        out.append(reinterpret_cast<const char*>(kDate), 3);
        out += Le(count, 4) + Le(headerLen, 2) + Le(recLen, 2);
        out.append(kHeaderBytes - out.size(), '\0');
        for (const Field& f : fields_) {
            std::string d(kDescriptorBytes, '\0');
            for (std::size_t i = 0; i < f.name.size() && i < kNameBytes; ++i) d[i] = f.name[i];
            d[kDescType] = f.type;
            d[kDescLen] = static_cast<char>(f.len);
            d[kDescDec] = static_cast<char>(f.dec);
            out += d;
        }
        out += kTerminator;
        for (const std::string& r : records_) out += r;
        out += kEofMarker;
        return out;
    }

private:
    std::vector<Field> fields_;
    std::uint8_t version_;
    std::vector<std::string> records_;
    std::uint32_t statedCount_ = 0;
    bool hasStatedCount_ = false;
};

// A .dbt image holding the given memos in blocks 1, 2, ... (each memo in as
// many blocks as it needs).
class Memo {
public:
    // Returns the memo's first block as the record's 10-byte reference text.
    std::string Add(const std::string& text) {
        const std::uint32_t first = NextBlock();
        std::string data = text + kMemoEnd;
        data.resize((data.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, '\0');
        blocks_ += data;
        std::string ref = std::to_string(first);
        return std::string(kMemoRefWidth - ref.size(), ' ') + ref;
    }
    std::string Bytes() const {
        std::string head = Le(NextBlock() - 1, 4);
        head.resize(kMemoBlock, '\0');
        return head + blocks_;
    }

private:
    std::uint32_t NextBlock() const { return 1 + static_cast<std::uint32_t>(blocks_.size() / kMemoBlock); }
    std::string blocks_;
};

// ---- the samples --------------------------------------------------------------

// DOS 866 texts
inline const std::string kIvanov = "\x88\xA2\xA0\xAD\xAE\xA2 \x88\xA2\xA0\xAD";         // Иванов Иван
inline const std::string kPetrova = "\x8F\xA5\xE2\xE0\xAE\xA2\xA0 \x80\xAD\xAD\xA0";   // Петрова Анна
inline const std::string kSidorov = "\x91\xA8\xA4\xAE\xE0\xAE\xA2 \x8F\xF1\xE2\xE0";   // Сидоров Пётр
inline const std::string kMoscow = "\x8C\xAE\xE1\xAA\xA2\xA0";                         // Москва
inline const std::string kTver = "\x92\xA2\xA5\xE0\xEC";                               // Тверь
inline const std::string kKazan = "\x8A\xA0\xA7\xA0\xAD\xEC";                          // Казань
inline const std::string kCallLater =                                                  // Звонить после обеда.
    "\x87\xA2\xAE\xAD\xA8\xE2\xEC \xAF\xAE\xE1\xAB\xA5 \xAE\xA1\xA5\xA4\xA0.";
inline const std::string kContract =  // Договор продлён до конца года.
    "\x84\xAE\xA3\xAE\xA2\xAE\xE0 \xAF\xE0\xAE\xA4\xAB\xF1\xAD \xA4\xAE \xAA\xAE\xAD\xE6\xA0 "
    "\xA3\xAE\xA4\xA0.";

// The client table's fields: name, city, birth date, active flag, balance.
inline std::vector<Field> ClientFields() {
    return {{"NAME", 'C', 20, 0}, {"CITY", 'C', 12, 0}, {"BORN", 'D', 8, 0},
            {"ACTIVE", 'L', 1, 0}, {"BALANCE", 'N', 10, 2}};
}

// Byte offset of the damaged byte in the faulty memo of NOTES, 0-based:
// position 281 of the memo text, well beyond the first 255 bytes.
inline constexpr std::size_t kMemoFaultIndex = 280;

inline std::string LongMemoWithFault() {
    std::string text;
    while (text.size() < 300) text += kContract + "\r\n";
    text.resize(300);
    text[kMemoFaultIndex] = '\x07';  // a control byte in the middle of the text
    return text;
}

inline std::vector<SampleFile> SampleFiles() {
    std::vector<SampleFile> files;

    // clients: every field type with valid contents, blanks included.
    files.push_back({"clients.dbf", Table(ClientFields())
                                        .Record({kIvanov, kMoscow, "19750412", "T", "   1250.50"})
                                        .Record({kPetrova, kTver, "19820930", "F", "    -40.00"})
                                        .Record({kSidorov, kKazan, "        ", "Y", "          "})
                                        .Bytes()});
    // bad_char: a pseudo-graphics byte (0xB0) in a name, in a record marked
    // deleted: deleted records are tested like all others.
    files.push_back({"bad_char.dbf", Table(ClientFields())
                                         .Record({kIvanov, kMoscow, "19750412", "T", "   1250.50"})
                                         .Record({"\x8F\xA5\xE2\xB0\xAE\xA2\xA0", kTver, "19820930", "F",
                                                  "    -40.00"},
                                                 kDeleted)
                                         .Bytes()});
    // bad_numeric: a decimal comma in a numeric field.
    files.push_back({"bad_numeric.dbf", Table(ClientFields())
                                            .Record({kIvanov, kMoscow, "19750412", "T", "   1250,50"})
                                            .Bytes()});
    // bad_date: a date written with dashes.
    files.push_back({"bad_date.dbf", Table(ClientFields())
                                         .Record({kPetrova, kTver, "1982-09-", "F", "    -40.00"})
                                         .Bytes()});
    // bad_logical: a logical field holding '?'.
    files.push_back({"bad_logical.dbf", Table(ClientFields())
                                            .Record({kSidorov, kKazan, "19600101", "?", "      0.00"})
                                            .Bytes()});
    // NOTES.DBF / NOTES.DBT: a memo table named in upper case as under DOS; the
    // first memo is clean (line breaks and a tab), the second has a control
    // byte at position 281.
    {
        Memo memo;
        const std::string ref1 = memo.Add(kCallLater + "\r\n\t" + kContract);
        const std::string ref2 = memo.Add(LongMemoWithFault());
        files.push_back({"NOTES.DBF", Table({{"CLIENT", 'C', 20, 0}, {"NOTE", 'M', 10, 0}}, kVersionMemo)
                                          .Record({kIvanov, ref1})
                                          .Record({kPetrova, ref2})
                                          .Bytes()});
        files.push_back({"NOTES.DBT", memo.Bytes()});
    }
    // count_mismatch: the header states 5 records, the file holds 3.
    files.push_back({"count_mismatch.dbf", Table(ClientFields())
                                               .Record({kIvanov, kMoscow, "19750412", "T", "   1250.50"})
                                               .Record({kPetrova, kTver, "19820930", "F", "    -40.00"})
                                               .Record({kSidorov, kKazan, "19600101", "Y", "      0.00"})
                                               .StatedCount(5)
                                               .Bytes()});

    files.push_back({"samples.lst",
                     "# Sample tables of dbfcheck. Run \"dbfcheck -t samples.lst\" in this folder.\n"
                     "# One table per line, without \".dbf\"; lines starting with # and empty lines\n"
                     "# are skipped.\n"
                     "\n"
                     "clients\n"
                     "bad_char\n"
                     "bad_numeric\n"
                     "bad_date\n"
                     "bad_logical\n"
                     "NOTES\n"
                     "count_mismatch\n"});
    return files;
}

// Writes every sample file into dir (which must exist).
inline void WriteSampleFiles(const std::string& dir) {
    for (const SampleFile& f : SampleFiles()) {
        const std::string path = dir + "/" + f.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace samples
