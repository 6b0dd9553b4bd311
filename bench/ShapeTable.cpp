#include "bench/ShapeTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"
#include "dbf/ExtendedCodec.h"

namespace bench {

namespace {

struct Field {
    char type;
    std::uint8_t len;
    std::uint8_t dec;
    std::uint8_t size;  // bytes in the record
    std::uint8_t lastDayPercent = 0;  // D: records dated 31 December 9999
};

struct Shape {
    std::string name;
    bool extended = false;
    bool memo = false;
    std::vector<Field> fields;
};

Field F(char type, std::uint8_t len, std::uint8_t dec = 0, std::uint8_t size = 0) {
    return {type, len, dec, size ? size : len};
}

Field LastDays(Field f, std::uint8_t percent) {
    f.lastDayPercent = percent;
    return f;
}

std::vector<Shape> MakeShapes() {
    std::vector<Shape> s;
    s.push_back({"wide4c", false, false, {F('C', 254), F('C', 254), F('C', 254), F('C', 254)}});
    s.push_back({"mixed128", false, false,
                 {F('C', 30), F('C', 20), F('C', 25), F('N', 10), F('N', 12, 2), F('N', 8, 3), F('D', 8),
                  F('L', 1), F('C', 13)}});
    s.push_back({"memo", false, true, {F('C', 30), F('N', 10), F('M', 10), F('D', 8)}});
    {
        Shape n{"num20", false, false, {}};
        for (int i = 0; i < 20; ++i) n.fields.push_back(F('N', 12, static_cast<std::uint8_t>(1 + i % 4)));
        s.push_back(n);
    }
    {
        Shape d{"date10log10", false, false, {}};
        for (int i = 0; i < 10; ++i) d.fields.push_back(F('D', 8));
        for (int i = 0; i < 10; ++i) d.fields.push_back(F('L', 1));
        s.push_back(d);
    }
    s.push_back({"narrow16", false, false, {F('C', 7), F('N', 8, 2)}});
    // Extended layout: storage sizes as the catalogue gives them for these lengths.
    s.push_back({"extended", true, false,
                 {F('I', 9, 0, 4), F('N', 9, 0, 4), F('N', 12, 2, 8), F('N', 7, 2, 4), F('F', 15, 0, 8),
                  F('d', 8, 0, 8), F('D', 8, 0, 4), F('T', 8, 0, 4), F('C', 20), F('C', 12), F('L', 1, 0, 1)}});
    // Extended layout with the other storage sizes: integers of 2 and 3
    // bytes, a six-byte real, 10-byte extended reals (an F and an N with
    // decimals, about one value in eight 0), times, date-times, texts with
    // 0x00 fill. About a quarter of the records are dated 31 December 9999
    // (as "no end" often is), the top of the day range.
    s.push_back({"extkinds", true, false,
                 {F('I', 4, 0, 2), F('N', 7, 0, 3), F('N', 10, 2, 6), F('F', 18, 0, 10), F('N', 18, 2, 10),
                  F('T', 8, 0, 4), F('d', 8, 0, 8), LastDays(F('D', 8, 0, 4), 25), F('N', 12, 2, 8), F('C', 20),
                  F('C', 12), F('L', 1, 0, 1)}});
    return s;
}

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> kShapes = MakeShapes();
    return kShapes;
}

constexpr std::uint8_t kVersionPlain = 0x03, kVersionMemo = 0x83, kVersionExtended = 0x7F;
constexpr std::size_t kFlushBytes = 4u << 20;
constexpr unsigned kMemoMin = 200, kMemoMax = 2000;
constexpr std::int64_t kDayOf1900 = 693596;  // 1 January 1900

// A xorshift64* generator. State 0 would map to itself for ever, hence the seed | 1 in Write; an
// even seed and the odd one after it therefore give the same sequence.
struct Rng {
    std::uint64_t s;
    std::uint64_t Next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1DULL;
    }
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
};

// A code page 866 letter.
std::uint8_t Letter(Rng& r) {
    // Capitals and small letters are equally likely. The small ones lie in two ranges, as 0xB0 to
    // 0xDF hold no letters: k = 31 gives 0x9F, k = 32 gives 0xA0, k = 48 gives 0xE0.
    const unsigned k = r.Below(64);
    return k < 32 ? static_cast<std::uint8_t>(0x80 + k) : k < 48 ? static_cast<std::uint8_t>(0xA0 + k - 32)
                                                                : static_cast<std::uint8_t>(0xE0 + k - 48);
}

// Words over about half to all of the field; the rest pad.
void Words(Rng& r, std::uint8_t* p, unsigned width, std::uint8_t pad) {
    std::memset(p, pad, width);
    // A field 30 wide gets 15 to 30 bytes of text, one 25 wide gets 12 to 24.
    const unsigned fill = width / 2 + r.Below(width / 2 + 1);
    for (unsigned i = 0; i < fill; ++i) p[i] = r.Below(7) == 0 ? ' ' : Letter(r);
    if (fill > 0 && pad == 0) p[fill - 1] = Letter(r);  // no blank before the 0x00 fill
}

void Right(std::uint8_t* p, unsigned width, const char* text) {
    std::size_t n = std::strlen(text);
    if (n > width) n = width;
    std::memset(p, ' ', width - n);
    std::memcpy(p + width - n, text, n);
}

void Number(Rng& r, std::uint8_t* p, unsigned width, unsigned dec) {
    // Digits left for the whole part after the point, the decimals and one place for a minus:
    // width 12 with 2 decimals leaves 8. It must stay above 0, as Below divides by it, so a field
    // with decimals has to be at least dec + 3 wide.
    const unsigned room = width - (dec ? dec + 1 : 0) - 1;
    const unsigned digits = 1 + r.Below(room);
    unsigned long long whole = 0;
    for (unsigned i = 0; i < digits; ++i) whole = whole * 10 + r.Below(10);
    char text[320];
    const char* sign = r.Below(8) == 0 ? "-" : "";
    if (dec) {
        unsigned long long scale = 1;
        for (unsigned i = 0; i < dec; ++i) scale *= 10;
        std::snprintf(text, sizeof text, "%s%llu.%0*llu", sign, whole, static_cast<int>(dec), r.Next() % scale);
    } else {
        std::snprintf(text, sizeof text, "%s%llu", whole ? sign : "", whole);
    }
    Right(p, width, text);
}

void Date(Rng& r, std::uint8_t* p) {
    char d[16];
    // Days stop at 28, so the date exists in every month without a leap year rule. Only the 8
    // digits are copied, not the closing 0x00.
    std::snprintf(d, sizeof d, "%04u%02u%02u", 1930 + r.Below(90), 1 + r.Below(12), 1 + r.Below(28));
    std::memcpy(p, d, 8);
}

void ExtendedField(Rng& r, const Field& f, std::uint8_t* p) {
    const std::span<std::uint8_t> bytes(p, f.size);
    switch (f.type) {
        case 'I':
        case 'N':
            if (f.size != 4 && f.size != 8) {  // the other storage sizes
                if (f.dec == 0)
                    dbf::EncodeInteger(bytes, static_cast<std::int64_t>(r.Next() % 20000) - 10000);
                else if (r.Below(8) == 0)
                    dbf::EncodeFloat(bytes, 0.0);
                else
                    dbf::EncodeFloat(bytes, (static_cast<double>(r.Below(10000000)) - 1000000.0) / 100.0);
            } else if (f.dec == 0) {
                dbf::StoreU32(p, r.Below(100000000));
            } else if (f.size == 8) {
                const double v = (static_cast<double>(r.Below(10000000)) - 1000000.0) / 100.0;
                std::memcpy(p, &v, 8);
            } else {
                const float v = static_cast<float>(r.Below(100000)) / 100.0f;
                std::memcpy(p, &v, 4);
            }
            break;
        case 'F': {
            const double v = static_cast<double>(r.Next() % 1000000000) / 1000.0;
            if (f.size == 8)
                std::memcpy(p, &v, 8);
            else
                dbf::EncodeFloat(bytes, v);
            break;
        }
        case 'd': {
            const double v = 20000.0 + r.Below(30000) + r.Below(86400) / 86400.0;
            std::memcpy(p, &v, 8);
            break;
        }
        case 'D':
            if (f.lastDayPercent > 0 && r.Below(100) < f.lastDayPercent)
                dbf::StoreU32(p, static_cast<std::uint32_t>(dbf::kLastDayNumber));
            else
                dbf::StoreU32(p, static_cast<std::uint32_t>(kDayOf1900 + r.Below(45000)));
            break;
        case 'T': dbf::StoreU32(p, r.Below(86400000)); break;
        case 'C': Words(r, p, f.size, 0); break;
        case 'L': p[0] = static_cast<std::uint8_t>(r.Below(2)); break;
        default: std::memset(p, 0, f.size); break;
    }
}

int Create(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    return fd;
}

void Put(int fd, std::vector<std::uint8_t>& buf, const std::string& path) {
    const std::uint8_t* p = buf.data();
    std::size_t n = buf.size();
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, else the loop could go round for ever without
        // progress.
        if (w <= 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    buf.clear();
}

// close is checked as well, since a delayed write error may first show there.
void Done(int fd, const std::string& path, bool sync) {
    if ((sync && fdatasync(fd) != 0) || close(fd) != 0)
        throw std::runtime_error("cannot finish " + path + ": " + std::strerror(errno));
}

ShapeInfo Write(const Shape& s, const std::string& base, std::uint64_t dbfBytes, std::uint64_t seed, bool sync) {
    Rng rng{seed | 1};
    unsigned recLen = 1;
    std::vector<unsigned> offset;
    for (const Field& f : s.fields) {
        offset.push_back(recLen);
        recLen += f.size;
    }
    const unsigned headerLen = dbf::kHeaderSize + dbf::kDescriptorSize * static_cast<unsigned>(s.fields.size()) + 1;
    ShapeInfo info;
    // A memo table: size counts both files (a memo averages about 1350 bytes in the .dbt).
    if (s.memo) dbfBytes = dbfBytes * recLen / (recLen + 1350);
    const std::uint64_t room = dbfBytes > headerLen + 1u ? dbfBytes - headerLen - 1 : 0;
    if (room / recLen > 0xFFFFFFFFull) throw std::runtime_error("too many records");
    info.records = static_cast<std::uint32_t>(room / recLen);

    std::vector<std::uint8_t> out(headerLen, 0);
    out[dbf::kHdrVersion] = s.extended ? kVersionExtended : s.memo ? kVersionMemo : kVersionPlain;
    out[dbf::kHdrYear] = 26;
    out[dbf::kHdrMonth] = 1;
    out[dbf::kHdrDay] = 15;
    dbf::StoreU32(&out[dbf::kHdrRecCount], info.records);
    dbf::StoreU16(&out[dbf::kHdrHeaderLen], static_cast<std::uint16_t>(headerLen));
    dbf::StoreU16(&out[dbf::kHdrRecLen], static_cast<std::uint16_t>(recLen));
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        std::uint8_t* d = &out[dbf::kHeaderSize + dbf::kDescriptorSize * i];
        char name[dbf::kMaxFieldName + 1];
        const int n = std::snprintf(name, sizeof name, "F%zu", i);
        std::memcpy(d + dbf::kDescName, name, static_cast<std::size_t>(n));
        d[dbf::kDescType] = static_cast<std::uint8_t>(s.fields[i].type);
        d[dbf::kDescLen] = s.fields[i].len;
        d[dbf::kDescDec] = s.fields[i].dec;
    }
    out[headerLen - 1] = dbf::kDescTerminator;

    const std::string dbfPath = base + ".dbf", dbtPath = base + ".dbt";
    const int fd = Create(dbfPath);
    int memoFd = -1;
    std::vector<std::uint8_t> memo;
    std::uint32_t nextBlock = 1;
    if (s.memo) {
        memoFd = Create(dbtPath);
        memo.assign(dbf::kMemoBlockSize, 0);
    }
    for (std::uint32_t n = 1; n <= info.records; ++n) {
        const std::size_t at = out.size();
        out.resize(at + recLen);
        std::uint8_t* rec = &out[at];
        rec[0] = ' ';
        for (std::size_t i = 0; i < s.fields.size(); ++i) {
            const Field& f = s.fields[i];
            std::uint8_t* p = rec + offset[i];
            if (s.extended) {
                ExtendedField(rng, f, p);
                continue;
            }
            switch (f.type) {
                case 'C': Words(rng, p, f.len, ' '); break;
                case 'N': Number(rng, p, f.len, f.dec); break;
                case 'D': Date(rng, p); break;
                case 'L': p[0] = "TFYNtf"[rng.Below(6)]; break;
                case 'M': {
                    const unsigned len = kMemoMin + rng.Below(kMemoMax - kMemoMin + 1);
                    const std::uint32_t blocks = (len + 1 + dbf::kMemoBlockSize - 1) / dbf::kMemoBlockSize;
                    const std::size_t m = memo.size();
                    memo.resize(m + std::size_t{blocks} * dbf::kMemoBlockSize, 0);
                    for (unsigned k = 0; k < len; ++k)
                        memo[m + k] = k % 70 == 69 ? '\n' : k % 70 == 68 ? '\r' : rng.Below(6) == 0 ? ' ' : Letter(rng);
                    memo[m + len] = dbf::kMemoTerminator;
                    char num[16];
                    std::snprintf(num, sizeof num, "%u", nextBlock);
                    Right(p, f.len, num);
                    nextBlock += blocks;
                    if (memo.size() >= kFlushBytes) Put(memoFd, memo, dbtPath);
                    break;
                }
                default: std::memset(p, ' ', f.len); break;
            }
        }
        if (out.size() >= kFlushBytes) Put(fd, out, dbfPath);
    }
    out.push_back(dbf::kEofMarker);
    Put(fd, out, dbfPath);
    Done(fd, dbfPath, sync);
    info.dbfBytes = headerLen + std::uint64_t{recLen} * info.records + 1;
    if (s.memo) {
        Put(memoFd, memo, dbtPath);
        std::uint8_t counter[dbf::kMemoCounterSize];
        dbf::StoreU32(counter, nextBlock - 1);
        if (pwrite(memoFd, counter, sizeof counter, dbf::kMemoCounterOffset) != sizeof counter)
            throw std::runtime_error("cannot write " + dbtPath);
        Done(memoFd, dbtPath, sync);
        info.dbtBytes = std::uint64_t{nextBlock} * dbf::kMemoBlockSize;
    }
    return info;
}

}  // namespace

const std::vector<std::string>& ShapeNames() {
    static const std::vector<std::string> kNames = [] {
        std::vector<std::string> n;
        for (const Shape& s : Shapes()) n.push_back(s.name);
        return n;
    }();
    return kNames;
}

ShapeInfo WriteShape(const std::string& shape, const std::string& base, std::uint64_t dbfBytes,
                     std::uint64_t seed) {
    for (const Shape& s : Shapes())
        if (s.name == shape) return Write(s, base, dbfBytes, seed, true);
    throw std::runtime_error("unknown shape " + shape);
}

// dir must exist already. Table i is made from seed + i, so a caller can split a set over several
// folders and still get the same tables.
std::vector<std::string> WriteTinyTables(const std::string& dir, unsigned count, unsigned records,
                                         std::uint64_t seed) {
    const Shape& mixed = Shapes()[1];
    unsigned recLen = 1;
    for (const Field& f : mixed.fields) recLen += f.size;
    // Repeats Write's header formula, so that the size passed below leaves room for exactly the
    // asked number of records; the two must change together.
    const unsigned headerLen = dbf::kHeaderSize + dbf::kDescriptorSize * static_cast<unsigned>(mixed.fields.size()) + 1;
    std::vector<std::string> bases;
    for (unsigned i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/T%05u", i);
        bases.push_back(dir + name);
        Write(mixed, bases.back(), headerLen + std::uint64_t{recLen} * records + 1, seed + i, false);
    }
    return bases;
}

}  // namespace bench
