/*
 * Cuts a fuzz input into its parts from the back, and joins parts into an input.
 */
#include "TableInput.h"

#include <cstring>

TableInput::TableInput(const std::uint8_t* data, std::size_t size) {
    // Without a flags byte, size - 1 below would wrap around.
    if (size == 0) return;
    flags = data[0];
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Operations go first, so a kDbtMarker among them stays operation data.
    std::size_t opsAt = rest.find(kOpsMarker);
    if (opsAt != std::string::npos) {
        ops = rest.substr(opsAt + std::strlen(kOpsMarker));
        rest.resize(opsAt);
    }
    std::size_t dbtAt = rest.find(kDbtMarker);
    if (dbtAt != std::string::npos) {
        hasDbt = true;
        dbt = rest.substr(dbtAt + std::strlen(kDbtMarker));
        rest.resize(dbtAt);
    }
    dbf = std::move(rest);
}

std::string TableInput::Pack(std::uint8_t flags, const std::string& dbf, const std::string* dbt,
                             const std::string& ops) {
    std::string out(1, static_cast<char>(flags));
    out += dbf;
    // An empty but non-null memo still gets its marker, so hasDbt survives the round trip.
    if (dbt) out += kDbtMarker + *dbt;
    if (!ops.empty()) out += kOpsMarker + ops;
    return out;
}
