#pragma once
// The query API of the SDK: one way for every app to run statements on the database
// connection it was lent, whatever driver the server uses. Values are always bound to "?"
// placeholders, never pasted into the statement text:
//
//     kivra::sdk::Database db(args.connection);
//     for (const auto& row : db.query("select id, name from items where id > ?", {40}))
//         Label1->Caption = row["name"].str();
//
// The server runs the statements: at start it hands the component model a table of
// functions (DatabaseFunctions), so that this library needs no database code of its own.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hosting/Vcl.h"

namespace kivra::sdk {

// A failed statement or connection; what() carries the database's own message.
class KY_VCL_API DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One value bound to a statement or read from a row: null, an integer, a real or text.
class KY_VCL_API Value {
public:
    enum class Kind { Null, Integer, Real, Text };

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

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    // The value as text: numbers in decimal, null as an empty text.
    std::string str() const;
    // The value as a number; text must hold one. Null or other text raises DatabaseError.
    std::int64_t toInt() const;
    double toDouble() const;

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, std::int64_t, double, std::string> m_value;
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

private:
    void* m_connection;
};

}  // namespace kivra::sdk

namespace kivra::hosting {

// What the server lends the query API, handed over once at start. query runs a statement on
// the connection whose native handle an instance was lent and raises kivra::sdk::DatabaseError
// on failure; context is the server's own and comes back unchanged.
struct DatabaseFunctions {
    void* context = nullptr;
    kivra::sdk::Rows (*query)(void* context, void* connection, std::string_view sql,
                              const std::vector<kivra::sdk::Value>& params) = nullptr;
};

// Installs the server's table; nullptr takes it back. The caller keeps the table alive.
KY_VCL_API void setDatabaseFunctions(const DatabaseFunctions* functions);
KY_VCL_API const DatabaseFunctions* databaseFunctions();

}  // namespace kivra::hosting
