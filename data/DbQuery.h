#pragma once
// One statement of the query API on a Qt connection: its "?" placeholders bound to values,
// never pasted into the text, and the answer turned into the SDK's rows.

#include <string_view>
#include <vector>

#include <QSqlDatabase>

#include "hosting/Database.h"

namespace kivra::data {

// Runs sql on db with params bound in order. On failure raises sdk::DatabaseError with the
// database's message, the password blotted out.
sdk::Rows runStatement(QSqlDatabase& db, std::string_view sql, const std::vector<sdk::Value>& params);

}  // namespace kivra::data
