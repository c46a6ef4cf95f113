#pragma once
// The SQLite connection a test lends its page, as the server lends one from config.json: the
// native handle (a sqlite3*) goes to kyLoad, and the query API runs its statements on it the
// way the server runs them.

#include <string>

#include "hosting/Database.h"

struct sqlite3;

namespace kivra::testing {

class SqliteConnection {
public:
    // Opens the file (":memory:" for a database of this connection alone) and installs the
    // query API; raises Failure naming the file when it cannot be opened.
    explicit SqliteConnection(const std::string& file);
    // Closes the connection and takes the query API back.
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    static inline int s_open = 0;
};

}  // namespace kivra::testing
