#pragma once
// The rows of a statement read whole and kept as values: what a window shows as a list after
// the statement is gone, so that no cursor stays open behind it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db.h"

namespace unitarc::store {

struct Snapshot {
    std::vector<std::string> columns;
    std::vector<std::vector<db::Value>> rows;  // each as long as columns

    // The first column of that name, without regard to the case of Latin letters; -1 when none.
    int column(std::string_view name) const;
    bool empty() const { return rows.empty(); }
};

// Every row of the statement on the connection. Throws db::Error.
Snapshot readSnapshot(db::Connection& connection, std::string_view sql);

}  // namespace unitarc::store
