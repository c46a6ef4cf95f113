/*
 * Implements the SDK's query types: Value conversions, row lookup on answer data that copies
 * share, and statements and transaction steps passed on to the function table the server installs.
 * Each statement and step fetches that table again, so it must be installed before the first one
 * runs.
 */
#include "hosting/Database.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <variant>

namespace kivra::sdk {

namespace {

// Each byte goes through std::tolower, so only letter case is ignored; ranges::equal also requires
// equal lengths, so "Id" matches "ID" but not "IDs".
bool sameName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The result is a view into the caller's text, which must outlive it.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// std::from_chars ignores the locale and must use up the whole trimmed text: " 42 " gives 42,
// while "42abc", an empty text, a value outside Number and, for an integer, "2.5" all raise.
template <class Number>
Number parsed(const std::string& text)
{
    const std::string_view digits = trimmed(text);
    Number number{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw DatabaseError("not a number: \"" + text + "\"");
    return number;
}

}  // namespace

std::string Value::str() const
{
    // The variant's alternatives follow the order of Kind, so the std::get in each case matches
    // the alternative held.
    switch (kind()) {
    case Kind::Null: return {};
    case Kind::Integer: return std::to_string(std::get<std::int64_t>(m_value));
    case Kind::Real: {
        char buffer[32];
        // %.15g drops trailing zeros: 2.0 gives "2" and 1e20 gives "1e+20".
        std::snprintf(buffer, sizeof buffer, "%.15g", std::get<double>(m_value));
        return buffer;
    }
    case Kind::Text: return std::get<std::string>(m_value);
    case Kind::DateTime: return kivra::hosting::DateTimeToIso(std::get<DateTime>(m_value).value);
    }
    return {};
}

std::int64_t Value::toInt() const
{
    switch (kind()) {
    case Kind::Null: throw DatabaseError("null is not a number");
    case Kind::Integer: return std::get<std::int64_t>(m_value);
    // The cast truncates toward zero: -2.9 gives -2.
    case Kind::Real: return static_cast<std::int64_t>(std::get<double>(m_value));
    case Kind::Text: return parsed<std::int64_t>(std::get<std::string>(m_value));
    case Kind::DateTime: throw DatabaseError("a date-time is not a number");
    }
    return 0;
}

double Value::toDouble() const
{
    switch (kind()) {
    case Kind::Null: throw DatabaseError("null is not a number");
    case Kind::Integer: return static_cast<double>(std::get<std::int64_t>(m_value));
    case Kind::Real: return std::get<double>(m_value);
    case Kind::Text: return parsed<double>(std::get<std::string>(m_value));
    case Kind::DateTime: throw DatabaseError("a date-time is not a number");
    }
    return 0;
}

kivra::hosting::TDateTime Value::toDateTime() const
{
    switch (kind()) {
    case Kind::DateTime: return std::get<DateTime>(m_value).value;
    case Kind::Text: {
        kivra::hosting::TDateTime stamp = 0;
        if (kivra::hosting::IsoToDateTime(trimmed(std::get<std::string>(m_value)), stamp))
            return stamp;
        throw DatabaseError("not a date-time: \"" + std::get<std::string>(m_value) + "\"");
    }
    case Kind::Null: throw DatabaseError("null is not a date-time");
    case Kind::Integer:
    case Kind::Real: break;
    }
    // Integers and reals reach this throw, and the message shows the number through str().
    throw DatabaseError("a number is not a date-time: " + str());
}

Value Rows::Row::operator[](std::size_t column) const
{
    // m_index is not checked here; Rows::operator[] checked it when it made this Row.
    const auto& values = m_data->rows[m_index];
    if (column >= values.size())
        throw DatabaseError("no column " + std::to_string(column) + ": the row has " + std::to_string(values.size()));
    return values[column];
}

Value Rows::Row::operator[](std::string_view column) const
{
    const auto& names = m_data->columns;
    // When two columns share a name apart from case, the leftmost one is read.
    const auto found = std::ranges::find_if(names, [column](const std::string& name) { return sameName(name, column); });
    if (found == names.end())
        throw DatabaseError("no column named \"" + std::string(column) + "\"");
    return (*this)[static_cast<std::size_t>(found - names.begin())];
}

Rows::Row Rows::operator[](std::size_t index) const
{
    if (index >= size())
        throw DatabaseError("no row " + std::to_string(index) + ": the answer has " + std::to_string(size()));
    // The Row holds its own share of the data, so it stays usable after this Rows is gone.
    return Row(m_data, index);
}

Rows Database::query(std::string_view sql, const std::vector<Value>& params) const
{
    const auto* functions = kivra::hosting::databaseFunctions();
    // A missing service is reported before a missing connection.
    if (!functions || !functions->query)
        throw DatabaseError("no database service in this process");
    if (!m_connection)
        throw DatabaseError("no database connection");
    return functions->query(functions->context, m_connection, sql, params);
}

namespace {

void step(void* connection, kivra::hosting::TransactionStep which)
{
    const auto* functions = kivra::hosting::databaseFunctions();
    if (!functions || !functions->transaction)
        throw DatabaseError("no database service in this process");
    if (!connection)
        throw DatabaseError("no database connection");
    functions->transaction(functions->context, connection, which);
}

}  // namespace

void Database::begin() const
{
    step(m_connection, kivra::hosting::TransactionStep::Begin);
}

void Database::commit() const
{
    step(m_connection, kivra::hosting::TransactionStep::Commit);
}

void Database::rollback() const
{
    step(m_connection, kivra::hosting::TransactionStep::Rollback);
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    // A destructor is implicitly noexcept, so a DatabaseError escaping here would terminate the
    // process.
    try {
        m_db.rollback();
    } catch (const DatabaseError&) {
        // The connection is gone, and the database dropped the transaction with it.
    }
}

void Transaction::commit()
{
    if (!m_open)
        throw DatabaseError("the transaction has already ended");
    // Cleared first so that, if commit throws, the destructor skips its rollback and the commit's
    // error reaches the caller.
    m_open = false;
    m_db.commit();
}

void Transaction::rollback()
{
    if (!m_open)
        throw DatabaseError("the transaction has already ended");
    m_open = false;
    m_db.rollback();
}

}  // namespace kivra::sdk

namespace kivra::hosting {

namespace {
// While this is null, every query and transaction step raises DatabaseError.
const DatabaseFunctions* g_databaseFunctions = nullptr;
}

void setDatabaseFunctions(const DatabaseFunctions* functions)
{
    g_databaseFunctions = functions;
}

const DatabaseFunctions* databaseFunctions()
{
    return g_databaseFunctions;
}

}  // namespace kivra::hosting
