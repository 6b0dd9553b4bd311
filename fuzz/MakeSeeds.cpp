// Writes the seed corpora of the fuzz targets:
//   fuzz_seeds OUTDIR [TABLEDIR]
// OUTDIR/table_read, OUTDIR/table_write and OUTDIR/text receive small valid
// and damaged tables (in the input layout of TableInput.h) and texts. With
// TABLEDIR every .dbf below it of at most 64 KiB, with its .dbt when there is
// one, becomes a table seed too.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TableInput.h"
#include "support/TableBuilder.h"

namespace fs = std::filesystem;
using testsupport::Le16;
using testsupport::Le32;
using testsupport::MemoBuilder;
using testsupport::TableBuilder;

namespace {

// Applied to the .dbf and the .dbt separately: a table whose memo file is larger is still taken,
// but as a table without one.
constexpr std::uintmax_t kMaxSeedFile = 64 * 1024;

// One table before packing. hasDbt keeps a missing memo file apart from an empty one, since dbt is
// an empty string in both cases.
struct TableSeed {
    std::string name;
    std::string dbf;
    bool hasDbt = false;
    std::string dbt;
};

// Flags of the read target: batch; interactive, No; interactive, Yes with
// code page 0.
const std::uint8_t kReadFlags[] = {0x00, 0x01, 0x03 | (0 << 2)};
// Flags of the write target: "rw", "r".
const std::uint8_t kWriteFlags[] = {0x00, 0x01};

// Operation bytes: the decoder reads its choices from the end, so a few
// plain patterns already give varied sequences.
std::vector<std::string> OpPatterns() {
    std::vector<std::string> out;
    std::string counting;
    for (int i = 0; i < 96; ++i) counting += static_cast<char>(i);
    out.push_back(counting);
    // The readable tail is what the decoder meets first, before it gets to the run of equal bytes.
    out.push_back(std::string(64, '\x09') + "ABC  12.50 20240115 T");
    std::string stores;
    // The length 8 counts the leading 0x05, "text", the space and the two high bytes. With the
    // index and the zero each round adds 10 bytes, 80 in all.
    for (int i = 0; i < 8; ++i) stores += std::string("\x05text \xE0\xE1", 8) + static_cast<char>(i) + '\x00';
    out.push_back(stores);
    return out;
}

std::vector<TableSeed> BuiltTables() {
    std::vector<TableSeed> t;
    // A null dbt means that the table has no memo file; main hands the same distinction on to
    // TableInput::Pack.
    auto add = [&](std::string name, const std::string& dbf, const std::string* dbt) {
        t.push_back({std::move(name), dbf, dbt != nullptr, dbt ? *dbt : std::string()});
    };

    // Standard layout, every checked type, memos in the .dbt.
    TableBuilder std3;
    std3.Field("NAME", 'C', 10).Field("BORN", 'D', 8).Field("OK", 'L', 1).Field("SUM", 'N', 8, 2)
        .Field("NOTE", 'M', 10);
    // The first record is valid, the starred one has a fault in each of its first four fields
    // (control byte, cut date, '?', decimal comma), and the third covers blanks.
    std3.Record({"\x88\xA2\xA0\xAD", "19991231", "T", "   12.50", "         1"})
        .Record({"Bad\x01", "2020-01-", "?", "  12,5", "         2"}, '*')
        .Record({"", "        ", "F", "  -0.50", "          "});
    // The 700 characters of the second memo do not fit one 512-byte block, so reading it has to
    // cross from block 2 into block 3.
    const std::string stdMemo = MemoBuilder(3).Standard(1, "first memo\r\nline").Standard(2, std::string(700, 'x')).Bytes();
    add("std_valid_and_faulty", std3.Bytes(), &stdMemo);
    add("std_without_memo_file", std3.Bytes(), nullptr);

    // Extended layout: every storage type.
    TableBuilder ext;
    // The fifth argument is the storage size and has to agree with the engine's width rule for the
    // type and length: N of 12 with 2 decimals takes 8 bytes, F of 9 takes 6, P of 5 takes a count
    // byte and 5 characters. A size left out, as for C, goes with a field stored at its full
    // length.
    ext.Version(0xFF)
        .Field("C", 'C', 10).Field("I", 'I', 4, 0, 2).Field("N", 'N', 12, 2, 8).Field("L", 'L', 1, 0, 1)
        .Field("D", 'D', 8, 0, 4).Field("T", 'T', 8, 0, 4).Field("DT", 'd', 8, 0, 8).Field("F6", 'F', 9, 0, 6)
        .Field("B", 'B', 10, 0, 4).Field("M", 'M', 10, 0, 4).Field("P", 'P', 5, 0, 6).Field("F10", 'F', 16, 0, 10);
    // Binary values with zero bytes need the explicit length, because a string built from a plain
    // literal ends at the first zero.
    const std::string dbl365 = std::string("\x00\x00\x00\x00\xD0\xD5\xE1\x40", 8);
    ext.Record({"AB", "\xFF\xFF", std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8), "\x01", Le32(730120),
                Le32(43200000), dbl365, std::string("\x81\x00\x00\x00\x00\x00", 6), Le32(1), Le32(3),
                std::string("\x02\x43\x40\x00\x00\x00", 6), std::string(10, '\x00')});
    // The second record holds edge values: memo reference 999 where only blocks 1 to 3 exist, and
    // a P count byte of 9 in a field with room for 5 characters.
    ext.Record({"\xFF\xFE", "\x00\x80", std::string(8, '\xFF'), "\x02", Le32(0), Le32(0xFFFFFFFF),
                std::string("\x00\x00\x00\x00\x00\x00\xF0\x7F", 8), std::string("\x82\x00\x00\x00\x00\xA0", 6),
                Le32(0), Le32(999), std::string("\x09zzzzz", 6), std::string("\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x7F", 10)});
    // Blocks 1 and 2 form a chain: 508 text bytes and a 4-byte link fill a block, and link 0 ends
    // the chain. Block 3 is a memo of its own.
    const std::string extMemo = MemoBuilder(3)
                                    .ExtendedBlock(1, std::string(508, 'a'), 2)
                                    .ExtendedBlock(2, "tail\x1A", 0)
                                    .ExtendedBlock(3, "one block\x1A", 0)
                                    .Bytes();
    add("ext_all_types", ext.Bytes(), &extMemo);

    // Damaged headers.
    TableBuilder small;
    // The sound base table: header length 32 + 2 * 32 + 1 = 97, record length 1 + 5 + 3 = 9. Each
    // seed below changes a copy of it, so the damage does not add up from one seed to the next.
    small.Field("A", 'C', 5).Field("N", 'N', 3).Record({"abc", "  1"}).Record({"def", "-12"});
    add("count_4e9_in_small_file", TableBuilder(small).RecCount(4000000000u).Bytes(), nullptr);
    add("count_ffffffff", TableBuilder(small).RecCount(0xFFFFFFFFu).Bytes(), nullptr);
    // With length 0 the records take no space whatever the count, so a reader that divides by the
    // record length or advances by it is put to the test.
    add("record_length_0", TableBuilder(small).RecLen(0).RecCount(5).Bytes(), nullptr);
    add("header_length_65535", TableBuilder(small).HeaderLen(65535).Bytes(), nullptr);
    add("header_length_8", TableBuilder(small).HeaderLen(8).Bytes(), nullptr);
    // A takes bytes 1 to 5 and N bytes 6 to 8, so with a record length of 5 N lies wholly outside
    // the record and A ends one byte beyond it.
    add("field_beyond_record", TableBuilder(small).RecLen(5).Bytes(), nullptr);
    add("no_terminator", TableBuilder(small).NoTerminator().Bytes(), nullptr);
    // The two extra bytes are the start of a third record that needs 9.
    add("no_eof_marker_partial_record", TableBuilder(small).NoEofMarker().Bytes() + "xy", nullptr);
    add("empty_file", std::string(), nullptr);
    // One byte short of the fixed 32-byte header.
    add("header_only_31_bytes", small.Bytes().substr(0, 31), nullptr);

    // 300 descriptors exceed the 255 entries that the field catalogue accepts, so AddField has to
    // refuse the rest.
    TableBuilder many;
    for (int i = 0; i < 300; ++i) many.Field("F" + std::to_string(i), i % 2 ? 'N' : 'C', 1);
    many.Record({});
    add("300_descriptors", many.Bytes(), nullptr);

    // Damaged memo files.
    TableBuilder extMemoTable;
    extMemoTable.Version(0x7F).Field("M", 'M', 10, 0, 4).Field("B", 'B', 10, 0, 4);
    extMemoTable.Record({Le32(1), Le32(2)});
    // The links run 1, 2, 3 and back to 1, and no block holds an end mark. The counter of 1000000
    // is far above the blocks present, so a walk limited by it alone would go round for a very
    // long time.
    const std::string loop = MemoBuilder(1000000)
                                 .ExtendedBlock(1, std::string(508, 'L'), 2)
                                 .ExtendedBlock(2, std::string(508, 'M'), 3)
                                 .ExtendedBlock(3, std::string(508, 'N'), 1)
                                 .Bytes();
    add("ext_memo_chain_loop_counter_1e6", extMemoTable.Bytes(), &loop);
    // Link and counter are both the largest 32-bit value; multiplied by the block size of 512 it
    // no longer fits 32 bits.
    const std::string maxCounter = MemoBuilder(0xFFFFFFFFu).ExtendedBlock(1, "x\x1A", 0xFFFFFFFFu).Bytes();
    add("ext_memo_counter_ffffffff", extMemoTable.Bytes(), &maxCounter);

    TableBuilder stdMemoTable;
    stdMemoTable.Field("M", 'M', 10).Field("S", 'M', 4);
    // References chosen for their arithmetic: 8388609 * 512 is 2^32 + 512, which cut to 32 bits
    // would point at block 1. The others are the 32-bit maximum, a text that is no number, and 0.
    // S tests a reference narrower than the usual 10 characters.
    stdMemoTable.Record({"         1", "   2"}).Record({"   8388609", "zz"}).Record({"4294967295", "   0"});
    // 1500 bytes without 0x1A reach into a third block, so only the end of the file or a limit can
    // stop the reading.
    const std::string noEnd = MemoBuilder(2).Raw(1, std::string(1500, 'q')).Bytes();
    add("std_memo_without_terminator", stdMemoTable.Bytes(), &noEnd);
    const std::string tiny = "\x05\x00";
    add("std_memo_file_of_2_bytes", stdMemoTable.Bytes(), &tiny);
    // The counter claims about 4 billion blocks in a file that holds a single short memo.
    const std::string huge = MemoBuilder(0xFFFFFFFFu).Standard(1, "m").Bytes();
    add("std_memo_counter_ffffffff", stdMemoTable.Bytes(), &huge);
    return t;
}

// Compares without regard to ASCII case, so ".DBF" matches; ext itself must be given in lower case
// and with its dot.
bool HasExtension(const fs::path& p, const char* ext) {
    std::string e = p.extension().string();
    for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return e == ext;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const fs::path& p) {
    std::string out;
    if (std::FILE* f = std::fopen(p.string().c_str(), "rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

std::vector<TableSeed> CorpusTables(const fs::path& root) {
    std::vector<TableSeed> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path p = it->path();
        // The order matters: the size is asked only of regular files that have the right
        // extension.
        if (!it->is_regular_file() || !HasExtension(p, ".dbf") || it->file_size() > kMaxSeedFile) continue;
        TableSeed s;
        // Numbered rather than named after the file, so equal file names in different folders do
        // not collide. The numbers follow the directory order, which is not fixed across systems.
        s.name = "corpus_" + std::to_string(out.size());
        s.dbf = ReadAll(p);
        // The folder is searched instead of deriving the memo's name, because the case of its
        // extension may differ from the table's. The stem must match exactly.
        for (const auto& sib : fs::directory_iterator(p.parent_path(), ec)) {
            if (sib.path().stem() == p.stem() && HasExtension(sib.path(), ".dbt") && sib.file_size() <= kMaxSeedFile) {
                s.hasDbt = true;
                s.dbt = ReadAll(sib.path());
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

void WriteSeed(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    testsupport::WriteFileBytes((dir / name).string(), bytes);
}

std::vector<std::string> TextSeeds() {
    // The routine is chosen by the last byte (FuzzedDataProvider takes
    // integers from the end).
    const std::vector<std::string> payloads = {
        "  12.50", "-0.29", "9.9999", "1e308", "20240230", "19991231", "        ", "T", "?", "12:00:00",
        "1.1.2000 12:30", std::string("\x00\x00\xC0\x3F\x08\x02", 6), std::string(10, '\xFF'), "3.4028235e+38",
        "\x88\xA2\xA0\xAD \xF0\xF1", "#12"};
    std::vector<std::string> out;
    // Each of the 16 payloads is paired with each of the 6 routine numbers, which gives 96 texts.
    for (unsigned routine = 0; routine < 6; ++routine)
        for (const std::string& p : payloads) out.push_back(p + static_cast<char>(routine));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR [TABLEDIR]\n");
        return 2;
    }
    const fs::path out = argv[1];
    std::vector<TableSeed> tables = BuiltTables();
    // A TABLEDIR that is not a directory is passed over silently, and only the built tables are
    // written.
    if (argc > 2 && fs::is_directory(argv[2])) {
        std::vector<TableSeed> corpus = CorpusTables(argv[2]);
        tables.insert(tables.end(), corpus.begin(), corpus.end());
    }
    const std::vector<std::string> ops = OpPatterns();
    // Each table gives 3 read seeds and 2 * 3 write seeds. Flag and pattern index go into the file
    // name, as otherwise the variants of a table would overwrite each other.
    for (const TableSeed& t : tables) {
        const std::string* dbt = t.hasDbt ? &t.dbt : nullptr;
        for (std::uint8_t f : kReadFlags)
            WriteSeed(out / "table_read", t.name + "-" + std::to_string(f), TableInput::Pack(f, t.dbf, dbt));
        for (std::uint8_t f : kWriteFlags)
            for (std::size_t i = 0; i < ops.size(); ++i)
                WriteSeed(out / "table_write", t.name + "-" + std::to_string(f) + "-" + std::to_string(i),
                          TableInput::Pack(f, t.dbf, dbt, ops[i]));
    }
    const std::vector<std::string> texts = TextSeeds();
    for (std::size_t i = 0; i < texts.size(); ++i) WriteSeed(out / "text", "text-" + std::to_string(i), texts[i]);
    std::printf("seeds: %zu tables, %zu texts\n", tables.size(), texts.size());
    return 0;
}
