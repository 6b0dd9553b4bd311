/*
 * Generates a dBASE table of about a requested size, filled with random but plausible Cyrillic
 * data in code page 866, with faults planted or a memo file added according to the variant. Write
 * derives the record count from the size, then builds each record in a buffer: FillRecord makes it
 * valid, InjectFault may spoil it, and the memo reference is set last. Full buffers are flushed to
 * disk as the loop runs. Next advances the one generator state rng_, so adding, dropping or
 * reordering draws changes the data that follows.
 */
#include "bench/BenchTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"

namespace bench {

namespace {

// One column of the table. len is the width in bytes within the record, and for numbers it
// includes the sign, the point and the dec decimals.
struct FieldDef {
    const char* name;
    char type;
    std::uint8_t len;
    std::uint8_t dec;
};

// The record layout of every variant; the memo field only in the memo variant.
constexpr FieldDef kFields[] = {
    {"FIO", 'C', 30, 0},      // surname, name, patronymic
    {"CITY", 'C', 20, 0},     // one or two words
    {"ADDRESS", 'C', 40, 0},  // words, house and flat numbers
    {"PHONE", 'C', 15, 0},    // (8xx)xxx-xx-xx
    {"DOCNO", 'C', 10, 0},    // AB-123456
    {"ID", 'N', 10, 0},       // the record number
    {"SUMMA", 'N', 12, 2},
    {"QTY", 'N', 6, 0},
    {"RATE", 'N', 8, 3},
    {"BIRTH", 'D', 8, 0},
    {"ACTIVE", 'L', 1, 0},
    {"NOTES", 'M', 10, 0},
};
// Index of NOTES in kFields. It has to stay the last field: the plain layout simply stops before
// it, and FillRecord and InjectFault use the plain offsets for memo tables too.
constexpr unsigned kMemoField = 11;
constexpr unsigned kPlainFieldCount = 11;

constexpr std::uint8_t kVersionPlain = 0x03;
constexpr std::uint8_t kVersionWithMemo = 0x83;
// A fixed date keeps the header bytes independent of the day of the run.
constexpr std::uint8_t kHeaderDate[3] = {26, 1, 15};
constexpr std::uint8_t kLiveStatus = ' ';
constexpr unsigned kDeletedOneIn = 200;
constexpr unsigned kMemoEvery = 10;
constexpr unsigned kMemoMin = 100;
constexpr unsigned kMemoMax = 2000;
// Buffer size at which output is written, 4 MiB; it bounds the memory used however large the table
// gets.
constexpr std::size_t kFlushBytes = 4u << 20;

// Code page 866 letters.
constexpr std::uint8_t kCapitalFirst = 0x80;  // А..Я = 0x80..0x9F
constexpr unsigned kCapitals = 32;
constexpr std::uint8_t kSmallFirst = 0xA0;    // а..п = 0xA0..0xAF
constexpr std::uint8_t kSmallSecond = 0xE0;   // р..я = 0xE0..0xEF
constexpr std::uint8_t kSmallYo = 0xF1;       // ё

// Bytes that fail the text rule after the 866 -> 1251 conversion: control
// bytes, DEL and 866 pseudo-graphics that keep their value (0xB0-0xBF).
constexpr std::uint8_t kBadTextBytes[] = {0x01, 0x1F, 0x7F, 0xB0, 0xB3, 0xBA};
// FillNumber never produces any of these characters, so one of them in a numeric field is always a
// planted fault.
constexpr char kBadNumberBytes[] = {',', 'O', '+', '/'};
constexpr char kBadDateBytes[] = {'-', '.', '/', 'O'};
constexpr char kBadLogicalBytes[] = {'?', ' ', '0', '1'};
constexpr char kGoodLogical[] = {'T', 'F', 'Y', 'N', 't', 'f'};

// Byte positions within a record. recLen starts at 1 because byte 0 is the deletion status, so the
// first field has offset 1.
struct Layout {
    unsigned count = 0;
    std::uint16_t offset[kMemoField + 1] = {};
    std::uint16_t recLen = 1;
    std::uint16_t headerLen = 0;
};

// Adds up the field widths: offsets run 1, 31, 51, 91 and so on, giving a record length of 161
// without the memo field and 171 with it. The extra 1 in the header length is the terminator byte
// after the descriptors.
Layout MakeLayout(bool memo) {
    Layout l;
    l.count = memo ? kMemoField + 1 : kPlainFieldCount;
    for (unsigned i = 0; i < l.count; ++i) {
        l.offset[i] = l.recLen;
        l.recLen = static_cast<std::uint16_t>(l.recLen + kFields[i].len);
    }
    l.headerLen = static_cast<std::uint16_t>(dbf::kHeaderSize + dbf::kDescriptorSize * l.count + 1);
    return l;
}

// Empties an existing file of that name. The caller owns the returned descriptor and passes it to
// Finish.
int CreateFile(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    return fd;
}

// write may take only part of the data, so the loop goes on from where it stopped. A signal before
// any byte was written is simply retried; a result of 0 counts as failure, since retrying it could
// loop forever.
void WriteAll(int fd, const std::uint8_t* p, std::size_t n, const std::string& path) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// clear keeps the vector's capacity, so the space reserved in Write serves the whole run.
void Flush(int fd, std::vector<std::uint8_t>& buf, const std::string& path) {
    WriteAll(fd, buf.data(), buf.size(), path);
    buf.clear();
}

// fdatasync makes the data reach the storage device before the function returns. The result of
// close is checked as well, because some file systems report a write error only there.
void Finish(int fd, const std::string& path) {
    if (fdatasync(fd) != 0 || close(fd) != 0)
        throw std::runtime_error("cannot finish " + path + ": " + std::strerror(errno));
}

// Right-aligns text in a field of width bytes (spaces in front).
void PutRight(std::uint8_t* field, unsigned width, const char* text) {
    // Text that is too long loses its end, not its beginning. The terminator is not copied, as
    // table fields have none.
    std::size_t n = std::strlen(text);
    if (n > width) n = width;
    std::memset(field, ' ', width - n);
    std::memcpy(field + width - n, text, n);
}

}  // namespace

// The state must not be zero: shifts and XORs of zero give zero, and every later number would be 0
// too. The multiplication scrambles only the returned value and wraps modulo 2^64; it is not
// stored back.
std::uint64_t BenchTable::Next() {
    // xorshift64*
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return rng_ * 0x2545F4914F6CDD1DULL;
}

// Writes exactly len bytes and no terminator, so out needs room for len bytes only.
void BenchTable::CyrillicWord(std::uint8_t* out, unsigned len, bool capital) {
    for (unsigned i = 0; i < len; ++i) {
        if (i == 0 && capital) {
            out[i] = static_cast<std::uint8_t>(kCapitalFirst + Below(kCapitals));
            continue;
        }
        // The small letters lie in two separate ranges with the last letter apart: k = 5 gives
        // 0xA5, k = 20 gives 0xE4, and k = 32 gives 0xF1.
        unsigned k = Below(33);
        out[i] = k < 16 ? static_cast<std::uint8_t>(kSmallFirst + k)
                 : k < 32 ? static_cast<std::uint8_t>(kSmallSecond + (k - 16))
                          : kSmallYo;
    }
}

// Fills the field with capitalised words parted by one blank, up to a random target between
// minFill and width; minFill must not exceed width. The loop needs at least three free bytes, so a
// word cut at the target still has three letters, and the text may end up to three bytes short.
// With target 10 and a first word of 5, the next starts at 6 and is cut to 4 letters.
void BenchTable::FillWords(std::uint8_t* field, unsigned width, unsigned minFill) {
    std::memset(field, ' ', width);
    unsigned target = minFill + Below(width - minFill + 1);
    unsigned pos = 0;
    while (pos + 2 < target) {
        unsigned len = 3 + Below(9);
        if (pos + len > target) len = target - pos;
        CyrillicWord(field + pos, len, true);
        pos += len + 1;
    }
}

// Writes a right-aligned number, or blanks in one case of twenty if allowBlank is set. About one
// number in ten is negative.
void BenchTable::FillNumber(std::uint8_t* field, unsigned width, unsigned dec, bool allowBlank) {
    if (allowBlank && Below(20) == 0) {
        std::memset(field, ' ', width);
        return;
    }
    // Integer digits that fit beside a sign, the point and the decimals.
    unsigned room = width - (dec ? dec + 1 : 0) - 1;
    // For SUMMA, width 12 with 2 decimals, room is 12 - 3 - 1 = 8, so the longest text, such as
    // -99999999.99, fills the field exactly and PutRight has nothing to cut.
    unsigned digits = 1 + Below(room);
    long long whole = 0;
    for (unsigned i = 0; i < digits; ++i) whole = whole * 10 + Below(10);
    bool negative = Below(10) == 0;
    char text[48];
    if (dec) {
        unsigned long long frac = 0, scale = 1;
        for (unsigned i = 0; i < dec; ++i) scale *= 10;
        frac = Next() % scale;
        // The sign is printed as text because a whole part of 0 cannot carry it, as in -0.25. The
        // decimals are padded with zeros: a frac of 5 with dec 2 must read 05, not 5.
        std::snprintf(text, sizeof text, "%s%lld.%0*llu", negative ? "-" : "", whole,
                      static_cast<int>(dec), frac);
    } else {
        // A zero gets no sign here, so "-0" never appears.
        std::snprintf(text, sizeof text, "%s%lld", negative && whole ? "-" : "", whole);
    }
    PutRight(field, width, text);
}

// Fills the status byte and every field but the memo reference, which Write sets. rec must have
// room for at least the 161 bytes of the plain layout.
void BenchTable::FillRecord(std::uint8_t* rec, std::uint32_t recNo) {
    static const Layout l = MakeLayout(false);  // the memo field is last: same offsets
    rec[0] = Below(kDeletedOneIn) == 0 ? dbf::kDeletedMark : kLiveStatus;

    std::uint8_t* fio = rec + l.offset[0];  // three capitalised words
    std::memset(fio, ' ', kFields[0].len);
    unsigned pos = 0;
    for (int w = 0; w < 3 && pos + 3 < kFields[0].len; ++w) {
        unsigned len = 4 + Below(8);
        // Two longest words of 11 letters end at position 24 with their blanks, leaving 6 bytes,
        // so a longer third word is cut there to stay out of CITY.
        if (pos + len > kFields[0].len) len = kFields[0].len - pos;
        CyrillicWord(fio + pos, len, true);
        pos += len + 1;
    }

    FillWords(rec + l.offset[1], kFields[1].len, 4);

    std::uint8_t* addr = rec + l.offset[2];  // words, then ", 12-34"
    std::memset(addr, ' ', kFields[2].len);
    // The words get only 30 of the 40 bytes, because the longest tail, ", 199-399", takes 9.
    FillWords(addr, kFields[2].len - 10, 5);
    char tail[16];
    std::snprintf(tail, sizeof tail, ", %u-%u", 1 + Below(199), 1 + Below(399));
    // Steps back over the blanks after the last word, so that the comma follows it directly.
    unsigned at = kFields[2].len - 10;
    while (at > 0 && addr[at - 1] == ' ') --at;
    std::memcpy(addr + at, tail, std::strlen(tail));

    char phone[24];
    // Always 14 characters, which leaves one blank at the end of the 15-byte field.
    std::snprintf(phone, sizeof phone, "(8%02u)%03u-%02u-%02u", Below(100), Below(1000), Below(100),
                  Below(100));
    std::memset(rec + l.offset[3], ' ', kFields[3].len);
    std::memcpy(rec + l.offset[3], phone, std::strlen(phone));

    char doc[16];
    std::snprintf(doc, sizeof doc, "%c%c-%06u", 'A' + Below(26), 'A' + Below(26), Below(1000000));
    std::memset(rec + l.offset[4], ' ', kFields[4].len);
    std::memcpy(rec + l.offset[4], doc, std::strlen(doc));

    char id[16];
    std::snprintf(id, sizeof id, "%u", recNo);
    // The largest 32-bit number has 10 digits, just the width of ID.
    PutRight(rec + l.offset[5], kFields[5].len, id);
    FillNumber(rec + l.offset[6], kFields[6].len, kFields[6].dec, true);
    FillNumber(rec + l.offset[7], kFields[7].len, kFields[7].dec, false);
    FillNumber(rec + l.offset[8], kFields[8].len, kFields[8].dec, true);

    std::uint8_t* date = rec + l.offset[9];
    if (Below(30) == 0) {
        std::memset(date, ' ', kFields[9].len);
    } else {
        char d[16];
        // Days stop at 28, so each date exists in every month and leap years need no care; the
        // years run from 1930 to 2005.
        std::snprintf(d, sizeof d, "%04u%02u%02u", 1930 + Below(76), 1 + Below(12), 1 + Below(28));
        std::memcpy(date, d, kFields[9].len);
    }
    rec[l.offset[10]] = static_cast<std::uint8_t>(kGoodLogical[Below(sizeof kGoodLogical)]);
}

// Overwrites one byte, or two in about a fifth of the calls, in a record FillRecord has already
// filled. Of 20 kinds, 10 hit a character field, 4 a number, 3 the date and 3 the logical field.
// Two faults may fall on the same field or even the same byte, so the number of bad bytes is not
// fixed. The status byte and the memo reference are never touched.
void BenchTable::InjectFault(std::uint8_t* rec) {
    static const Layout l = MakeLayout(false);
    unsigned faults = Below(5) == 0 ? 2 : 1;
    for (unsigned f = 0; f < faults; ++f) {
        unsigned kind = Below(20);
        if (kind < 10) {  // a character field
            unsigned i = Below(5);
            unsigned p = Below(kFields[i].len);
            rec[l.offset[i] + p] = kBadTextBytes[Below(sizeof kBadTextBytes)];
        } else if (kind < 14) {  // a numeric field
            unsigned i = 5 + Below(4);
            unsigned p = Below(kFields[i].len);
            rec[l.offset[i] + p] = static_cast<std::uint8_t>(kBadNumberBytes[Below(sizeof kBadNumberBytes)]);
        } else if (kind < 17) {  // the date
            rec[l.offset[9] + Below(kFields[9].len)] =
                static_cast<std::uint8_t>(kBadDateBytes[Below(sizeof kBadDateBytes)]);
        } else {  // the logical
            rec[l.offset[10]] = static_cast<std::uint8_t>(kBadLogicalBytes[Below(sizeof kBadLogicalBytes)]);
        }
    }
}

// Returns exactly length bytes of words broken into lines. None of the bytes is 0x1A, which would
// end the memo early.
std::string BenchTable::MemoText(std::uint32_t length) {
    std::string text;
    text.reserve(length + 16);
    unsigned lineLen = 0;
    std::uint8_t word[16];
    while (text.size() < length) {
        // The limit is drawn anew before each word, so lines break at varying lengths, once
        // lineLen exceeds a value from 60 to 79.
        if (lineLen > 60 + Below(20)) {
            text += "\r\n";
            if (Below(8) == 0) text += '\t';
            lineLen = 0;
            continue;
        }
        unsigned len = 2 + Below(10);
        CyrillicWord(word, len, Below(6) == 0);
        text.append(reinterpret_cast<const char*>(word), len);
        unsigned p = Below(12);
        text += p == 0 ? ", " : p == 1 ? ". " : " ";
        lineLen += len + 1;
    }
    // The last pass may overshoot by up to 12 bytes, a word of 11 letters and a two-byte
    // separator, so the surplus is cut off; the reserve above covers it.
    text.resize(length);
    return text;
}

BenchTableInfo BenchTable::Write(const std::string& base, std::uint64_t dbfBytes) {
    const bool memo = variant_ == BenchVariant::Memo;
    const Layout l = MakeLayout(memo);
    BenchTableInfo info;
    // Takes off the header and the end-of-file byte; the comparison keeps the unsigned subtraction
    // from wrapping, and a size too small gives a table without records. For 1000000 bytes and no
    // memo, room is 999614, which holds 6208 records and makes a file of 999874 bytes.
    const std::uint64_t room = dbfBytes > l.headerLen + 1u ? dbfBytes - l.headerLen - 1 : 0;
    const std::uint64_t records = room / l.recLen;
    // The header stores the count in 32 bits. The check comes before any file is created, so a
    // refused size leaves existing files alone.
    if (records > 0xFFFFFFFFull) throw std::runtime_error("table too large for a 32-bit record count");
    info.records = static_cast<std::uint32_t>(records);

    // Header (32 bytes), descriptors (32 each), terminator.
    std::vector<std::uint8_t> out(l.headerLen, 0);
    out[dbf::kHdrVersion] = memo ? kVersionWithMemo : kVersionPlain;
    out[dbf::kHdrYear] = kHeaderDate[0];
    out[dbf::kHdrMonth] = kHeaderDate[1];
    out[dbf::kHdrDay] = kHeaderDate[2];
    dbf::StoreU32(&out[dbf::kHdrRecCount], info.records);
    dbf::StoreU16(&out[dbf::kHdrHeaderLen], l.headerLen);
    dbf::StoreU16(&out[dbf::kHdrRecLen], l.recLen);
    for (unsigned i = 0; i < l.count; ++i) {
        std::uint8_t* d = &out[dbf::kHeaderSize + dbf::kDescriptorSize * i];
        // The name is copied without a terminator; the zeros out was filled with pad the rest.
        std::memcpy(d + dbf::kDescName, kFields[i].name, std::strlen(kFields[i].name));
        d[dbf::kDescType] = static_cast<std::uint8_t>(kFields[i].type);
        d[dbf::kDescLen] = kFields[i].len;
        d[dbf::kDescDec] = kFields[i].dec;
    }
    out[l.headerLen - 1] = dbf::kDescTerminator;
    // Room for a nearly full buffer, one more record and the end-of-file byte, so the vector does
    // not reallocate in the loop. The header is already in out and leaves with the first flush.
    out.reserve(kFlushBytes + l.recLen + 1);

    const std::string dbfPath = base + ".dbf";
    const std::string dbtPath = base + ".dbt";
    int fd = CreateFile(dbfPath);
    int memoFd = -1;
    std::vector<std::uint8_t> memoOut;
    std::uint32_t nextBlock = 1;
    if (memo) {
        memoFd = CreateFile(dbtPath);
        memoOut.assign(dbf::kMemoBlockSize, 0);  // block 0; the counter is set at the end
        memoOut.reserve(kFlushBytes + kMemoMax + dbf::kMemoBlockSize);
    }

    for (std::uint32_t n = 1; n <= info.records; ++n) {
        std::size_t at = out.size();
        out.resize(at + l.recLen);
        std::uint8_t* rec = &out[at];
        FillRecord(rec, n);
        // Only the one-percent variant makes a draw here. Each record has its own chance of 1 in
        // 100, so the real number of faulty records varies and is counted in info.
        bool faulty = variant_ == BenchVariant::AllFaulty ||
                      (variant_ == BenchVariant::OnePercentFaulty && Below(100) == 0);
        if (faulty) {
            InjectFault(rec);
            ++info.faultyRecords;
            // Records count from 1, so 0 stands for no faulty record found yet.
            if (info.firstFaulty == 0) info.firstFaulty = n;
        }
        if (memo) {
            std::uint8_t* ref = rec + l.offset[kMemoField];
            // Records 10, 20, 30 and so on get a memo; the others get a blank reference.
            if (n % kMemoEvery == 0) {
                std::string text = MemoText(kMemoMin + Below(kMemoMax - kMemoMin + 1));
                // Standard memo: text, 0x1A, from the start of its first block
                // over consecutive blocks; the rest of the last block is 0x00.
                std::uint32_t blocks =
                    static_cast<std::uint32_t>((text.size() + 1 + dbf::kMemoBlockSize - 1) / dbf::kMemoBlockSize);
                // The start is kept as an index because resize may move the buffer; the zeros it
                // appends are the padding of the last block.
                std::size_t m = memoOut.size();
                memoOut.resize(m + std::size_t(blocks) * dbf::kMemoBlockSize, 0);
                std::memcpy(&memoOut[m], text.data(), text.size());
                memoOut[m + text.size()] = dbf::kMemoTerminator;
                char num[16];
                std::snprintf(num, sizeof num, "%u", nextBlock);
                PutRight(ref, kFields[kMemoField].len, num);
                nextBlock += blocks;
                ++info.memos;
                info.memoTextBytes += text.size();
                if (memoOut.size() >= kFlushBytes) Flush(memoFd, memoOut, dbtPath);
            } else {
                std::memset(ref, ' ', kFields[kMemoField].len);
            }
        }
        if (out.size() >= kFlushBytes) Flush(fd, out, dbfPath);
    }
    // Written even when there are no records, so an empty table is a header and this byte.
    out.push_back(dbf::kEofMarker);
    Flush(fd, out, dbfPath);
    Finish(fd, dbfPath);
    info.dbfBytes = l.headerLen + std::uint64_t(l.recLen) * info.records + 1;

    if (memo) {
        Flush(memoFd, memoOut, dbtPath);
        std::uint8_t counter[dbf::kMemoCounterSize];
        dbf::StoreU32(counter, nextBlock - 1);  // the highest block in use
        // The counter lies in block 0, which may have been flushed long ago, so it is written in
        // place by offset. This must follow the last Flush and precede Finish, which syncs and
        // closes the file.
        if (pwrite(memoFd, counter, sizeof counter, dbf::kMemoCounterOffset) != sizeof counter)
            throw std::runtime_error("cannot write " + dbtPath);
        Finish(memoFd, dbtPath);
        // nextBlock counts block 0 too, so it equals the number of blocks in the file.
        info.dbtBytes = std::uint64_t(nextBlock) * dbf::kMemoBlockSize;
    }
    return info;
}

}  // namespace bench
