// Fuzz target: the writing side on an arbitrary table with an arbitrary memo
// file (input layout in TableInput.h). The operation bytes are decoded into
// a sequence of positioning, SetValue, WriteRecord and WriteMemo calls on the
// table opened "rw" (flags bit 0: opened "r", where no byte may change).
//
// What must hold:
//   - after every operation the position is at the start of the current
//     record (FPos = header length + (FRecNo - 1) * record length);
//   - SetValue changes only the field's own bytes of the record buffer, and
//     raises only the documented conversion errors, leaving the buffer as it
//     was when it does;
//   - WriteRecord puts exactly the buffer's record bytes at the position
//     (and the end-of-file marker after an append) and nothing else;
//   - a record loaded afterwards holds the file's current bytes, and a memo
//     text that was written reads back from the block WriteMemo returned;
//   - a memo write changes only the block counter and the fresh blocks
//     after both the counter and the end of the file: no byte that the memo
//     file held before (a text another record may read) changes; the counter
//     never decreases and names the block after the new text; the memo file never shrinks and gaps it grows by are
//     zero;
//   - a write that fails (a record position beyond the end of the .dbf, a
//     block counter beyond the end of the .dbt, the file size limit) raises
//     the I/O error; a refused record write changes nothing, and a failed
//     one leaves the record number and the count as they were;
//   - closing rewrites only the header: date (today), count (grown by the
//     appends), every other header byte as it was;
//   - the table reads again afterwards without raising, and that reading
//     changes nothing.
// Files are limited to 1 MiB (RLIMIT_FSIZE): a write far beyond the end of a
// file, which a damaged count or block counter can ask for, fails instead of
// making a huge sparse file; the checks read only below the limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "ByteRanges.h"
#include "FuzzWorkDir.h"
#include "TableInput.h"
#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Data.h"
#include "platform/Clock.h"
#include "platform/Errors.h"

namespace {

constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint64_t kFileSizeLimit = 1u << 20;
// Records read back at the end: enough for every table the inputs make, few
// enough that a table grown to the file size limit stays fast.
constexpr std::uint64_t kReadBackRecords = 4096;
constexpr int kMaxOps = 48;
constexpr std::size_t kMaxText = 1200;
constexpr std::size_t kNonTextSlack = 64;  // text length bound of a non-text value
constexpr std::uint32_t kNearMaxCount = 0xFFFFFFF0u;
constexpr std::size_t kCompareChunk = 4096;

[[noreturn]] void Fail(const char* what, int line) {
    std::fprintf(stderr, "fuzz_table_write:%d: %s\n", line, what);
    std::abort();
}
#define CHECK(cond) \
    do {            \
        if (!(cond)) Fail(#cond, __LINE__); \
    } while (0)

std::uint32_t U32At(const std::string& img, std::uint64_t off) {
    std::uint8_t b[4] = {};
    for (unsigned i = 0; i < 4; ++i)
        if (off + i < img.size()) b[i] = static_cast<std::uint8_t>(img[off + i]);
    return dbf::LoadU32(b);
}

std::uint64_t RecordsWithBytes(std::uint64_t size, std::uint16_t headerLen, std::uint16_t recLen) {
    if (recLen == 0 || size <= headerLen) return 0;
    return (size - headerLen + recLen - 1) / recLen;
}

// Bytes of the .dbt that one WriteMemo of a text of at most n bytes may
// change: the counter, and the blocks from the first one after both the
// counter and the end of the file.
ByteRanges MemoWriteRanges(const std::string& before, bool extended, std::size_t n) {
    ByteRanges r;
    r.Add(0, dbf::kMemoCounterSize);
    const std::uint64_t bs = dbf::kMemoBlockSize;
    const std::uint64_t h = before.size() >= dbf::kMemoCounterSize ? U32At(before, 0) : 0;
    const std::uint64_t held = (before.size() + bs - 1) / bs;
    const std::uint64_t start = std::max<std::uint64_t>({h + 1, held, 1});
    const std::uint64_t k = (n + 1 + dbf::kMemoDataBytes - 1) / dbf::kMemoDataBytes;
    r.Add(start * bs, extended ? k * bs : n + dbf::kStandardMemoEndSize);
    return r;
}

// Every byte of after that differs from before (bytes past the end of
// before count as 0x00, the gap a write beyond the end leaves) lies in allowed.
void CheckChangesWithin(const std::string& before, const std::string& after, const ByteRanges& allowed) {
    CHECK(after.size() >= before.size());
    static const char zeros[kCompareChunk] = {};
    for (std::size_t at = 0; at < after.size(); at += kCompareChunk) {
        const std::size_t n = std::min(kCompareChunk, after.size() - at);
        const bool inBefore = at + n <= before.size();
        if (std::memcmp(after.data() + at, inBefore ? before.data() + at : zeros, n) == 0 &&
            (inBefore || at >= before.size()))
            continue;
        for (std::size_t i = at; i < at + n; ++i) {
            const char old = i < before.size() ? before[i] : '\0';
            if (after[i] != old && !allowed.Contains(i)) Fail("a byte outside the allowed places changed", __LINE__);
        }
    }
}

// Bytes a field occupies in the record buffer: its length, in the extended
// layout its storage size (a P field of length 255 takes 256).
std::size_t Occupied(const dbf::TDBF_FieldRec& f, bool extended) {
    if (!extended) return f.Len;
    if (f.FieldType == 'P' && f.Len == 255) return 256;
    return f.Size;
}

bool IsMemoField(const dbf::TDBF_Data& t, char type) {
    return type == 'M' || (t.FExtended && type == 'B');
}

plat::Variant ConsumeValue(FuzzedDataProvider& fdp, bool text) {
    if (text) return plat::Variant(fdp.ConsumeRandomLengthString(kMaxText));
    switch (fdp.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: return plat::Variant::FromBool(fdp.ConsumeBool());
        case 1: return plat::Variant::FromInt(fdp.ConsumeIntegral<std::int64_t>());
        case 2: return plat::Variant::FromDouble(fdp.ConsumeFloatingPoint<double>());
        case 3: return plat::Variant::FromDateTime(fdp.ConsumeFloatingPointInRange<double>(-700000.0, 3000000.0));
        default: return plat::Variant();
    }
}

class Session {
public:
    Session(const FuzzWorkDir& dir, bool readOnly) : dir_(dir), readOnly_(readOnly), t_(dir.Base(), readOnly ? "r" : "rw", 0, true, true) {
        CHECK(t_.FHandle > 0);
        dbt_ = dir.Read(".dbt");
        bufferSize_ = t_.FBuffer.size();
        const std::uint64_t size = static_cast<std::uint64_t>(dir.SizeOf(".dbf"));
        inFile_ = RecordsWithBytes(size, t_.FHeaderLen(), t_.FRecLen());
    }

    dbf::TDBF_Data& Table() { return t_; }
    const ByteRanges& DbfWrites() const { return dbfWrites_; }
    const std::string& Dbt() const { return dbt_; }
    unsigned Appends() const { return appends_; }

    void Run(FuzzedDataProvider& fdp) {
        for (int n = 0; n < kMaxOps && fdp.remaining_bytes() > 0; ++n) {
            switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
                case 0: SetValue(fdp.ConsumeIntegral<std::uint8_t>(), ConsumeValue(fdp, true)); break;
                case 1: SetValue(fdp.ConsumeIntegral<std::uint8_t>(), ConsumeValue(fdp, false)); break;
                case 2: WriteRecord(fdp.ConsumeBool(), fdp.ConsumeBool()); break;
                case 3: WriteMemo(fdp); break;
                case 4: t_.GoTo(fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<std::uint32_t>(0, Near())
                                                  : fdp.ConsumeIntegral<std::uint32_t>());
                    break;
                case 5: {
                    const bool load = fdp.ConsumeBool();
                    t_.First(load);
                    if (load) CheckLoaded();
                    break;
                }
                case 6: {
                    // Past FRecCount + 1 a Next does nothing at all.
                    const bool load = fdp.ConsumeBool();
                    const bool steps = std::uint64_t(t_.FRecNo) <= std::uint64_t(t_.FRecCount()) + 1;
                    t_.Next(load);
                    if (load && steps) CheckLoaded();
                    break;
                }
                case 7: {
                    const bool blank = fdp.ConsumeBool();
                    t_.ReadRecord(true, blank);
                    if (!blank) CheckLoaded();
                    break;
                }
                case 8: {
                    std::vector<std::uint8_t> scratch(std::size_t(t_.FRecLen()) + 1);
                    t_.ReadBuffer(scratch.data(), true);
                    break;
                }
                default: StoreOwnTexts(); break;
            }
            CheckPosition();
            CHECK(t_.FBuffer.size() == bufferSize_);
        }
    }

private:
    std::uint32_t Near() const {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(inFile_ + 2, 0xFFFFFFFFu));
    }

    // A loaded record holds the file's current bytes at the position (a
    // 0x1A in the status byte as the blank status): no read serves bytes
    // from before a write. Bytes past the end of the file are not compared.
    void CheckLoaded() {
        const std::size_t recLen = t_.FRecLen();
        if (recLen == 0 || t_.FBuffer.size() < recLen || t_.FPos >= kFileSizeLimit) return;
        const std::string now = dir_.ReadAt(".dbf", t_.FPos, recLen);
        if (now.empty()) return;
        const std::uint8_t status = static_cast<std::uint8_t>(now[0]);
        CHECK(t_.FBuffer[0] == (status == dbf::kEofMarker ? dbf::kBlankStatus : status));
        CHECK(std::memcmp(t_.FBuffer.data() + 1, now.data() + 1, now.size() - 1) == 0);
    }

    void CheckPosition() {
        CHECK(t_.FRecNo >= 1);
        CHECK(t_.FPos == t_.FHeaderLen() + std::uint64_t(t_.FRecNo - 1) * t_.FRecLen());
    }

    // Checks the memo file against the places the last operation could
    // write. An operation that may not write it at all is checked at the end,
    // when the file must still be the image after the last memo write.
    void CheckDbt(const ByteRanges* allowed) {
        if (!allowed) return;
        std::string now = dir_.Read(".dbt");
        CheckChangesWithin(dbt_, now, *allowed);
        if (dbt_.size() >= 4) CHECK(U32At(now, 0) >= U32At(dbt_, 0));
        dbt_ = std::move(now);
    }

    void SetValue(std::uint8_t index, const plat::Variant& value) {
        const dbf::TDBF_Fields& fields = t_.FFields;
        const std::vector<std::uint8_t> before = t_.FBuffer;
        const bool inRange = index < fields.Count;
        const dbf::TDBF_FieldRec f = dbf::FieldInfo(fields, index);
        const bool memo = inRange && IsMemoField(t_, f.FieldType);
        ByteRanges memoAllowed;
        if (memo && !readOnly_) {
            const std::size_t n = value.IsText() ? value.Text().size() : value.ToText().size() + kNonTextSlack;
            memoAllowed = MemoWriteRanges(dbt_, t_.FExtended, n);
        }
        bool raised = false, ioRaised = false;
        try {
            t_.SetValue(index, value);
        } catch (const plat::DateConversionError&) {
            CHECK(!t_.FExtended && f.FieldType == 'D');
            raised = true;
        } catch (const plat::InvalidOpError&) {
            CHECK(f.FieldType == 'N' || f.FieldType == 'F');
            raised = true;
        } catch (const plat::OverflowError&) {
            // A float beyond its storage format; a memo block number that a
            // narrow standard memo field cannot hold.
            CHECK(t_.FExtended ? f.FieldType == 'N' || f.FieldType == 'F' : f.FieldType == 'M');
            raised = true;
        } catch (const plat::IoError&) {
            // A memo file whose block counter lies beyond its end (nothing
            // is written), or a text that reached the file size limit.
            CHECK(memo && !readOnly_);
            raised = ioRaised = true;
        }
        if (readOnly_ || !inRange || raised) {
            CHECK(t_.FBuffer == before);
        } else {
            const std::size_t size = before.size();
            const std::size_t first = std::min<std::size_t>(f.Offset, size);
            const std::size_t end = std::min(size, std::size_t(f.Offset) + Occupied(f, t_.FExtended));
            CHECK(std::memcmp(t_.FBuffer.data(), before.data(), first) == 0);
            CHECK(std::memcmp(t_.FBuffer.data() + end, before.data() + end, size - end) == 0);
        }
        CheckDbt(memo && !readOnly_ && (!raised || ioRaised) ? &memoAllowed : nullptr);
    }

    void WriteMemo(FuzzedDataProvider& fdp) {
        const std::uint32_t counter = U32At(dbt_, 0);
        std::uint32_t block = 0;
        switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: block = 0; break;
            case 1: block = fdp.ConsumeIntegralInRange<std::uint32_t>(1, 4); break;
            case 2: block = counter; break;
            default: block = fdp.ConsumeIntegral<std::uint32_t>(); break;
        }
        const std::string text = fdp.ConsumeRandomLengthString(kMaxText);
        ByteRanges allowed = MemoWriteRanges(dbt_, t_.FExtended, text.size());
        std::uint32_t result = 0;
        try {
            result = t_.WriteMemo(block, text);
        } catch (const plat::IoError&) {
            // A block counter beyond the end of the memo file (nothing is
            // written), or a text that reached the file size limit (the
            // counter, written last, stays).
            CHECK(!readOnly_ && t_.FMemoHandle > 0);
            CheckDbt(&allowed);
            CHECK(U32At(dbt_, 0) == counter);
            return;
        }
        if (readOnly_ || t_.FMemoHandle <= 0) {
            CHECK(result == block);
            CheckDbt(nullptr);
            return;
        }
        const std::string before = dbt_;
        CheckDbt(&allowed);
        if (result != block) CHECK(allowed.Contains(std::uint64_t(result) * dbf::kMemoBlockSize));
        // A text that was written reads back from its block, up to its first
        // 0x1A (when the file size limit let the whole text reach the file).
        const std::uint64_t blocks = (text.size() + dbf::kMemoDataBytes) / dbf::kMemoDataBytes;
        const bool fits = (std::uint64_t(std::max(result, counter)) + blocks + 1) * dbf::kMemoBlockSize <= kFileSizeLimit;
        if (dbt_ != before && fits)
            CHECK(t_.ReadMemo(result) == text.substr(0, text.find(char(dbf::kMemoTerminator))));
        // The counter is the next free block: no text of ours reaches it.
        const std::uint64_t bytes = t_.FExtended ? blocks * dbf::kMemoBlockSize : text.size() + dbf::kStandardMemoEndSize;
        if (dbt_ != before)
            CHECK(std::uint64_t(U32At(dbt_, 0)) * dbf::kMemoBlockSize >=
                  std::uint64_t(result) * dbf::kMemoBlockSize + bytes);
    }

    void WriteRecord(bool stay, bool markDeleted) {
        const std::uint64_t pos = t_.FPos;
        const std::uint16_t recLen = t_.FRecLen();
        const std::uint32_t recNo = t_.FRecNo, count = t_.FRecCount();
        const bool append = recNo > count;
        const bool writes = !readOnly_ && !t_.FBuffer.empty() && t_.FBuffer.size() >= recLen;
        const std::uint8_t status = t_.FBuffer.empty() ? 0 : t_.FBuffer[0];
        const std::int64_t sizeBefore = dir_.SizeOf(".dbf");
        try {
            t_.WriteRecord(stay, markDeleted);
        } catch (const plat::IoError&) {
            // Refused beyond the end of the file (nothing written), or the
            // file size limit reached within the record.
            CHECK(writes);
            CHECK(t_.FRecNo == recNo && t_.FRecCount() == count);
            if (pos > static_cast<std::uint64_t>(sizeBefore))
                CHECK(dir_.SizeOf(".dbf") == sizeBefore);
            else
                dbfWrites_.Add(pos, recLen + 1u);
            return;
        }
        CHECK(pos <= static_cast<std::uint64_t>(sizeBefore) || !writes || (append && count >= kNearMaxCount));
        CHECK(t_.FRecNo != 0);
        // An append onto a count that cannot grow any more (near 2^32, only in
        // a damaged header) may be refused: the record number would wrap to 0.
        // A refused write adds no place that may change.
        const bool refused = append && count >= kNearMaxCount && t_.FRecCount() == count && t_.FRecNo == recNo;
        if (!writes || refused) {
            CHECK(t_.FRecNo == recNo && t_.FRecCount() == count);
            if (!t_.FBuffer.empty() && !refused) CHECK(t_.FBuffer[0] == status);
            return;
        }
        if (markDeleted) CHECK(t_.FBuffer[0] == dbf::kDeletedMark);
        CHECK(t_.FRecNo == (stay ? recNo : recNo + 1));
        CHECK(t_.FRecCount() == (append ? count + 1 : count));
        dbfWrites_.Add(pos, recLen + (append ? 1 : 0));
        if (append) ++appends_;
        if (pos + recLen + 1 <= kFileSizeLimit) {
            std::string expect(reinterpret_cast<const char*>(t_.FBuffer.data()), recLen);
            if (append) expect += static_cast<char>(dbf::kEofMarker);
            CHECK(dir_.ReadAt(".dbf", pos, expect.size()) == expect);
        }
        CheckDbt(nullptr);
    }

    // What the window does with a corrected record: load it, store every
    // field's own text back, write it.
    void StoreOwnTexts() {
        t_.ReadRecord(true, false);
        CheckLoaded();
        const bool asText = t_.AsText;
        t_.AsText = true;
        for (std::uint8_t i = 0; i < t_.FieldCount(); ++i) {
            plat::Variant v = t_.GetValue(i);
            SetValue(i, v);
        }
        t_.AsText = asText;
        WriteRecord(true, false);
    }

    const FuzzWorkDir& dir_;
    const bool readOnly_;
    dbf::TDBF_Data t_;
    std::string dbt_;
    std::size_t bufferSize_ = 0;
    std::uint64_t inFile_ = 0;
    ByteRanges dbfWrites_;
    unsigned appends_ = 0;
};

void CheckHeaderAfterClose(const std::string& before, const std::string& after, const dbf::TDBF_Data& t,
                           unsigned appends, const plat::Ymd& day1, const plat::Ymd& day2) {
    CHECK(after.size() >= dbf::kHeaderSize);
    for (unsigned i = 0; i < dbf::kHeaderSize; ++i)
        CHECK(static_cast<std::uint8_t>(after[i]) == t.FHeader[i]);
    for (unsigned i = 0; i < dbf::kHeaderSize; ++i) {
        if (i >= dbf::kHdrYear && i < dbf::kHdrRecCount + 4) continue;
        CHECK(after[i] == (i < before.size() ? before[i] : '\0'));
    }
    auto isDay = [&](const plat::Ymd& d) {
        return static_cast<std::uint8_t>(after[dbf::kHdrYear]) == d.year % 100 &&
               static_cast<std::uint8_t>(after[dbf::kHdrMonth]) == d.month &&
               static_cast<std::uint8_t>(after[dbf::kHdrDay]) == d.day;
    };
    CHECK(isDay(day1) || isDay(day2));
    if (appends == 0) CHECK(U32At(after, dbf::kHdrRecCount) == U32At(before, dbf::kHdrRecCount));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = kFileSizeLimit;
    setrlimit(RLIMIT_FSIZE, &lim);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TableInput in(data, size);
    const FuzzWorkDir& dir = FuzzWorkDir::Get();
    dir.Put(".dbf", in.dbf);
    dir.Put(".dbt", in.dbt, in.hasDbt);
    const bool readOnly = in.flags & kReadOnly;

    const plat::Ymd day1 = plat::Today();
    std::string dbtAfter;
    {
        Session s(dir, readOnly);
        FuzzedDataProvider fdp(reinterpret_cast<const std::uint8_t*>(in.ops.data()), in.ops.size());
        s.Run(fdp);
        s.Table().Close();
        const plat::Ymd day2 = plat::Today();
        const std::string dbf = dir.Read(".dbf");
        dbtAfter = dir.Read(".dbt");
        if (readOnly) {
            CHECK(dbf == in.dbf);
            CHECK(dbtAfter == in.dbt);
        } else {
            CheckHeaderAfterClose(in.dbf, dbf, s.Table(), s.Appends(), day1, day2);
            ByteRanges allowed = s.DbfWrites();
            allowed.Add(0, dbf::kHeaderSize);
            CheckChangesWithin(in.dbf, dbf, allowed);
            CHECK(dbtAfter == s.Dbt());
        }
    }

    // The table reads again, and reading changes nothing.
    const std::string dbf = dir.Read(".dbf");
    {
        dbf::TDBF_Data t(dir.Base(), "r", 0, true, true);
        CHECK(t.FHandle > 0);
        t.AsText = true;
        const std::uint64_t limit =
            2 * RecordsWithBytes(static_cast<std::uint64_t>(dir.SizeOf(".dbf")), t.FHeaderLen(), t.FRecLen()) + 3;
        t.First(true);
        for (std::uint64_t n = 0; !t.Eof() && n < kReadBackRecords; ++n) {
            CHECK(n < limit);
            for (std::uint8_t i = 0; i < t.FieldCount(); ++i) t.GetValue(i);
            t.Next(true);
        }
        t.Close();
    }
    CHECK(dir.Read(".dbf") == dbf);
    CHECK(dir.Read(".dbt") == dbtAfter);
    return 0;
}
