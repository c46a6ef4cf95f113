#pragma once
// One statement of the query API on a Qt connection: its "?" placeholders bound to values,
// never pasted into the text, and the answer turned into the SDK's rows.

#include <string_view>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QTime>

#include "hosting/Database.h"

namespace kivra::data {

// A statement that failed; connectionLost says the connection went with it.
class StatementError : public sdk::DatabaseError {
public:
    StatementError(const std::string& message, bool lost) : sdk::DatabaseError(message), connectionLost(lost) {}
    bool connectionLost;
};

// Runs sql on db with params bound in order, statementTimeoutSec set as the timeout where
// the driver takes it per statement. Date and time columns read as date-times; a SQLite column
// reads as one when its declared type names a date or a time. On failure raises
// StatementError with the database's message, the password blotted out.
sdk::Rows runStatement(QSqlDatabase& db, std::string_view sql, const std::vector<sdk::Value>& params,
                       int statementTimeoutSec);

// A date-time as days since 30 December 1899, and back; no time zone is involved.
sdk::DateTime stampOf(const QDate& date, const QTime& time);
QDateTime qtDateTimeOf(sdk::DateTime stamp);

}  // namespace kivra::data
