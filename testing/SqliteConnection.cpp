/*
 * Gives tests a SQLite database behind the page's query API. The constructor opens the file and
 * installs one process-wide function table, whose query function runs statements on whatever
 * sqlite3 handle it is passed. A count shared by all connections lets the destructor take the
 * table back only when the last connection closes. sqliteQuery prepares, binds, steps and converts
 * each row to SDK values, throwing DatabaseError on any SQLite failure.
 */
#include "testing/SqliteConnection.h"

#include <sqlite3.h>

#include <memory>

#include "testing/Testing.h"

namespace kivra::testing {

namespace {

// One statement with its values bound to its "?" placeholders; raises DatabaseError with
// SQLite's message.
kivra::sdk::Rows sqliteQuery(void*, void* connection, std::string_view sql,
                             const std::vector<kivra::sdk::Value>& params)
{
    auto* db = static_cast<sqlite3*>(connection);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw kivra::sdk::DatabaseError(sqlite3_errmsg(db));
    // The statement is finalized on every way out, including the throws below.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers its placeholders from 1.
        const int at = static_cast<int>(i) + 1;
        const kivra::sdk::Value& value = params[i];
        switch (value.kind()) {
        case kivra::sdk::Value::Kind::Null: sqlite3_bind_null(statement, at); break;
        case kivra::sdk::Value::Kind::Integer: sqlite3_bind_int64(statement, at, value.toInt()); break;
        case kivra::sdk::Value::Kind::Real: sqlite3_bind_double(statement, at, value.toDouble()); break;
        case kivra::sdk::Value::Kind::Text: {
            const std::string text = value.str();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since text is destroyed at the end of
            // this case.
            sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    kivra::sdk::Rows::Data data;
    for (int col = 0; col < sqlite3_column_count(statement); ++col)
        data.columns.emplace_back(sqlite3_column_name(statement, col));
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        auto& row = data.rows.emplace_back();
        for (int col = 0; col < sqlite3_column_count(statement); ++col) {
            switch (sqlite3_column_type(statement, col)) {
            case SQLITE_NULL: row.emplace_back(); break;
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, col)));
                break;
            case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(statement, col)); break;
            // Text and blob columns. column_bytes is read after column_text so it gives that
            // text's length, and the length-based copy keeps embedded NUL bytes.
            default:
                row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, col)),
                                             static_cast<std::size_t>(sqlite3_column_bytes(statement, col))));
            }
        }
    }
    if (step != SQLITE_DONE)
        throw kivra::sdk::DatabaseError(sqlite3_errmsg(db));
    // Only a statement with no result columns, such as an INSERT or UPDATE, sets a changed-row
    // count; a SELECT that returns no rows does not.
    if (data.columns.empty())
        data.rowsAffected = sqlite3_changes64(db);
    return kivra::sdk::Rows(std::move(data));
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& file)
{
    if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
        // sqlite3_open can return a handle even when it fails, and that handle must still be
        // closed; a null handle means none could be allocated.
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw Failure("cannot open the SQLite database " + file + ": " + why);
    }
    // One static table serves every connection, since the query function takes the connection
    // handle as an argument.
    static const kivra::hosting::DatabaseFunctions functions{nullptr, sqliteQuery};
    kivra::hosting::setDatabaseFunctions(&functions);
    ++s_open;
}

SqliteConnection::~SqliteConnection()
{
    // The table is the process's: it goes with the last connection.
    if (--s_open == 0)
        kivra::hosting::setDatabaseFunctions(nullptr);
    sqlite3_close(m_db);
}

}  // namespace kivra::testing
