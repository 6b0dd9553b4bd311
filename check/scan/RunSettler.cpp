#include "check/scan/RunSettler.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "dbf/DbfFormat.h"
#include "dbf/FieldText.h"

RunSettler::RunSettler(const StoredRecordCheck& check, const dbf::TDBF_Fields& fields, std::size_t recLen,
                               dbf::TDBF_Data::StandardMemoFile memo, dbf::TDBF_Data::MemoEnd end)
    : check_(std::make_unique<StoredRecordCheck>(check)),
      recLen_(recLen),
      memo_(memo),
      terminatorAtCaller_(end == dbf::TDBF_Data::MemoEnd::AtCaller),
      window_(memo.handle > 0 ? kWindowBytes : 0),
      errPos_(256, 0) {
    places_.resize(fields.Items.size());
    for (std::size_t i = 0; i < fields.Items.size(); ++i) {
        const dbf::TDBF_FieldRec& f = fields.Items[i];
        places_[i] = {f.Offset, f.Len, std::size_t{f.Offset} + f.Len <= recLen_};
        if (f.FieldType == dbf::kTypeMemo) memoIndexes_.push_back(i);
    }
}

bool RunSettler::MemoPasses(const std::uint8_t* record, std::size_t i, std::uint64_t& end) {
    if (memo_.handle <= 0 || i >= places_.size() || !places_[i].inRecord) return false;
    const std::string_view field(reinterpret_cast<const char*>(record + places_[i].offset), places_[i].len);
    const dbf::MemoReference reference = dbf::ReadMemoReference(field);
    if (reference.blank) return false;  // the field check's own
    std::uint64_t pos = dbf::TDBF_Data::MemoTextAt(reference.block, memo_.counter);
    if (pos == 0) return true;  // no text: the empty text
    // The bytes up to the first 0x1A: a text that the file's end cuts off
    // would be longer in a file that grew; the scan reads it.
    for (;;) {
        const std::span<const std::uint8_t> bytes = window_.View(memo_.handle, pos);
        if (bytes.empty()) return false;
        std::size_t n = bytes.size();
        if (!terminatorAtCaller_) {
            const void* stop = std::memchr(bytes.data(), dbf::kMemoTerminator, n);
            if (stop) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - bytes.data());
            if (check_->MemoFirstFault(bytes.data(), n) < n) return false;
            if (stop) {
                end = std::max(end, pos + n + 1);
                return true;
            }
        } else {
            const std::size_t k = check_->MemoFirstFault(bytes.data(), n);
            if (k < n) {
                if (bytes[k] != dbf::kMemoTerminator) return false;
                end = std::max(end, pos + k + 1);
                return true;
            }
        }
        pos += n;
    }
}

std::uint64_t RunSettler::Settle(const std::uint8_t* bytes, std::size_t count,
                                     const std::vector<std::uint32_t>& suspects, std::vector<std::uint32_t>& out) {
    std::uint64_t end = 0;
    for (const std::uint32_t k : suspects) {
        const std::uint8_t* record = bytes + std::size_t{k} * recLen_;
        bool settled = k < count && !check_->Check(record, errPos_.data(), faulty_, memoFields_);
        // Check adds memo fields only; any other in memoFields is not settled.
        std::size_t memos = 0;
        for (std::size_t j = 0; settled && j < memoIndexes_.size(); ++j) {
            const std::size_t i = memoIndexes_[j];
            if (!memoFields_.test(i)) continue;
            ++memos;
            // A read that fails leaves the text to the scan, which meets the
            // same error there (ReadAheadWindow::View).
            try {
                settled = MemoPasses(record, i, end);
            } catch (const std::exception&) {
                settled = false;
            }
        }
        if (settled && memos != memoFields_.count()) settled = false;
        faulty_.reset();
        memoFields_.reset();
        if (!settled) out.push_back(k);
    }
    return end;
}
