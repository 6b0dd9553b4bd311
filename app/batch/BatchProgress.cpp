#include "app/batch/BatchProgress.h"

#include "platform/Console.h"
#include "platform/Text1251.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

constexpr auto kTable = plat::Win1251("Таблица ");
constexpr auto kOf = plat::Win1251(" из ");
constexpr auto kRecordsRead = plat::Win1251(" (прочитано записей: ");

}  // namespace

// The checker tells of every kDrawnRecordStride-th record (and of the last),
// so the clock is asked only that often.
BatchProgress::BatchProgress(std::uint64_t tables) : tables_(tables) { SetRecordStride(kDrawnRecordStride); }

BatchProgress::~BatchProgress() { plat::ClearStdErrStatus(); }

void BatchProgress::StartTable(std::uint64_t k, const std::string& name) {
    table_ = k;
    name_ = name;
    records_ = 0;
    Draw();
}

void BatchProgress::ShowStatus(const plat::Variant& value, const std::string&) {
    if (value.Kind() != plat::VarKind::Int) return;
    records_ = value.Int();
    Draw();
}

std::string BatchProgress::Line() const {
    std::string line = kTable.str() + std::to_string(table_);
    if (tables_ > 0) line += kOf.str() + std::to_string(tables_);
    line += kRecordsRead.str() + std::to_string(records_) + "): " + name_;
    return line;
}

void BatchProgress::Draw() {
    const Clock::time_point now = Clock::now();
    if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    drawn_ = true;
    plat::ShowStdErrStatus(Line());
}
