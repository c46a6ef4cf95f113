#pragma once
// The query API of the SDK: one way for every app to run statements on the database
// connection it was lent, whatever driver the server uses. Values are always bound to "?"
// placeholders, never pasted into the statement text:
//
//     kivra::sdk::Database db(args.connection);
//     for (const auto& row : db.query("select id, name from items where id > ?", {40}))
//         Label1->Caption = row["name"].str();
//
// Statements that must land together run in one transaction: committed when the work
// returns, rolled back when it throws (and the exception goes on):
//
//     db.transaction([&] {
//         db.query("update stock set count = count - ? where id = ?", {1, 40});
//         db.query("insert into orders (item, placed) values (?, ?)",
//                  {40, kivra::sdk::DateTime{kivra::hosting::EncodeDate(2026, 12, 14)}});
//     });
//
// The server runs the statements: at start it hands the component model a table of
// functions (DatabaseFunctions), so that this library needs no database code of its own.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hosting/DateTime.h"
#include "hosting/Vcl.h"

namespace kivra::sdk {

// A failed statement or connection; what() carries the database's own message.
class KY_VCL_API DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A date, a time of day or both, as a TDateTime: what every driver's date and time columns
// read as, and how such a value is bound.
struct DateTime {
    kivra::hosting::TDateTime value = 0;
    bool operator==(const DateTime&) const = default;
};

// One value bound to a statement or read from a row: null, an integer, a real, text or a
// date-time. A NULL of any column type reads as null, never as 0 or an empty text.
class KY_VCL_API Value {
public:
    enum class Kind { Null, Integer, Real, Text, DateTime };

    Value() = default;
    Value(std::nullptr_t) {}
    template <std::integral T>
    Value(T number) : m_value(static_cast<std::int64_t>(number))
    {
    }
    Value(double number) : m_value(number) {}
    Value(const char* text) : m_value(std::string(text ? text : "")) {}
    Value(std::string text) : m_value(std::move(text)) {}
    Value(std::string_view text) : m_value(std::string(text)) {}
    Value(DateTime stamp) : m_value(stamp) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    // The value as text: numbers in decimal, a date-time as "yyyy-mm-dd hh:nn:ss", null as an
    // empty text (isNull tells it from an empty text).
    std::string str() const;
    // The value as a number; text must hold one. Null or other text raises DatabaseError.
    std::int64_t toInt() const;
    double toDouble() const;
    // The value as a date-time; text must hold "yyyy-mm-dd[ hh:nn:ss]". Null, a number or
    // other text raises DatabaseError.
    kivra::hosting::TDateTime toDateTime() const;

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, std::int64_t, double, std::string, DateTime> m_value;
};

// The rows a statement answered: column names, and values by row and column. Copies share
// the same rows, so a Row taken from them stays valid on its own.
class KY_VCL_API Rows {
public:
    struct Data {
        std::vector<std::string> columns;
        std::vector<std::vector<Value>> rows;
        std::int64_t rowsAffected = -1;
    };

    class KY_VCL_API Row {
    public:
        Row(std::shared_ptr<const Data> data, std::size_t index) : m_data(std::move(data)), m_index(index) {}
        // The value in the column at index; raises DatabaseError past the last column.
        Value operator[](std::size_t column) const;
        // The value in the column of that name, matched without regard to case (databases
        // differ in the case they give unquoted names); raises DatabaseError for no such column.
        Value operator[](std::string_view column) const;
        std::size_t size() const { return m_data->columns.size(); }

    private:
        std::shared_ptr<const Data> m_data;
        std::size_t m_index;
    };

    class Iterator {
    public:
        Iterator(const Rows& rows, std::size_t index) : m_rows(&rows), m_index(index) {}
        Row operator*() const { return (*m_rows)[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        const Rows* m_rows;
        std::size_t m_index;
    };

    Rows() : m_data(std::make_shared<Data>()) {}
    explicit Rows(Data data) : m_data(std::make_shared<const Data>(std::move(data))) {}

    std::size_t size() const { return m_data->rows.size(); }
    bool empty() const { return m_data->rows.empty(); }
    const std::vector<std::string>& columns() const { return m_data->columns; }
    // Rows an insert, update or delete changed; -1 when the database does not say.
    std::int64_t rowsAffected() const { return m_data->rowsAffected; }
    // The row at index; raises DatabaseError past the last row.
    Row operator[](std::size_t index) const;
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

private:
    std::shared_ptr<const Data> m_data;
};

// The database connection an instance was lent (the native handle kyLoad received).
class KY_VCL_API Database {
public:
    explicit Database(void* connection = nullptr) : m_connection(connection) {}

    // True when the instance was lent a connection at all.
    bool connected() const { return m_connection != nullptr; }
    void* nativeHandle() const { return m_connection; }
    // Runs one statement with its "?" placeholders bound, in order, to params. Raises
    // DatabaseError with the database's message when the statement fails, and when there is
    // no connection or no server to run it.
    Rows query(std::string_view sql, const std::vector<Value>& params = {}) const;

    // Runs work inside one transaction on this connection: commits when work returns, rolls
    // back and rethrows when it throws. Transactions do not nest: one begun on a connection
    // that already has one open raises DatabaseError.
    template <class Work>
    void transaction(Work&& work) const;
    // The steps the guard below takes; each raises DatabaseError when the database refuses it,
    // when there is no connection, and (begin) when a transaction is already open or (commit,
    // rollback) when none is. A transaction must end within the event that began it: one left
    // open when the server next looks after its connections is rolled back and logged.
    void begin() const;
    void commit() const;
    void rollback() const;

private:
    void* m_connection;
};

// Begins a transaction; commit() ends it, and leaving the scope without commit() rolls it
// back (a failure of that rollback is swallowed: the database drops the transaction with
// the connection). Lives on the stack only.
class KY_VCL_API Transaction {
public:
    explicit Transaction(Database db) : m_db(db) { m_db.begin(); }
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();

private:
    Database m_db;
    bool m_open = true;
};

template <class Work>
void Database::transaction(Work&& work) const
{
    Transaction guard(*this);
    std::forward<Work>(work)();
    guard.commit();
}

}  // namespace kivra::sdk

namespace kivra::hosting {

// What the server lends the query API, handed over once at start. query runs a statement on
// the connection whose native handle an instance was lent and raises kivra::sdk::DatabaseError
// on failure; context is the server's own and comes back unchanged.
// transaction begins, commits or rolls back the transaction of that connection, raising
// DatabaseError the same way.
enum class TransactionStep { Begin, Commit, Rollback };
struct DatabaseFunctions {
    void* context = nullptr;
    kivra::sdk::Rows (*query)(void* context, void* connection, std::string_view sql,
                              const std::vector<kivra::sdk::Value>& params) = nullptr;
    void (*transaction)(void* context, void* connection, TransactionStep step) = nullptr;
};

// Installs the server's table; nullptr takes it back. The caller keeps the table alive.
KY_VCL_API void setDatabaseFunctions(const DatabaseFunctions* functions);
KY_VCL_API const DatabaseFunctions* databaseFunctions();

}  // namespace kivra::hosting
