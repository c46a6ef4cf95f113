/*
 * Runs one SQL statement through Qt's SQL layer and converts between SDK values and Qt variants.
 * runStatement binds each value with bound, executes, and reads each cell with read. Columns found
 * to hold dates are reparsed from text by stampFromText: those are SQLite columns by their
 * declared type, and MySQL TIME fields. stampOf and qtDateTimeOf map date-times to and from a day
 * count from kDayZero, whose fraction is the part of a day. Every failure goes through fail, which
 * throws StatementError.
 */
#include "data/DbQuery.h"

#include <cmath>
#include <limits>

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlField>
#include <QSqlRecord>
#include <QTime>
#include <QVariant>

#include <sql.h>
#include <sqlext.h>

#include <QSqlDriver>
#include <QSqlResult>

#include "data/DbDrivers.h"

namespace kivra::data {

namespace {

// Day zero of the day count: stampOf gives 0.0 for midnight of this date, and each whole day adds
// 1.0.
const QDate kDayZero(1899, 12, 30);
// Divides a time of day into the fraction: 06:00 is 21600000 / 86400000 = 0.25.
constexpr double kMsPerDay = 86400000.0;

// SQLite keeps dates as text; the column's declared type says which text is a date. The
// function comes from the SQLite library the Qt driver loaded, so this one needs no link to it.
using DeclType = const char* (*)(void*, int);
DeclType declTypeFunction()
{
    // When this is null, sqliteDateColumns marks no column as dated.
    return reinterpret_cast<DeclType>(loadedFunction("libsqlite3.so.0", "sqlite3_column_decltype"));
}

// Which columns of a SQLite answer are declared as dates or times.
std::vector<bool> sqliteDateColumns(const QSqlQuery& query, int count)
{
    std::vector<bool> dated(static_cast<std::size_t>(count), false);
    const DeclType declType = declTypeFunction();
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // For the QSQLITE driver the handle holds the statement pointer; with no result or no handle
    // every column stays undated.
    void* statement = handle.isValid() ? *static_cast<void* const*>(handle.constData()) : nullptr;
    if (!declType || !statement)
        return dated;
    for (int i = 0; i < count; ++i) {
        // A column that is an expression rather than a table column has no declared type; it reads
        // as an empty name and so is not dated.
        const char* type = declType(statement, i);
        const QString name = QString::fromLatin1(type ? type : "").toUpper();
        // A substring match, so DATETIME, TIMESTAMP and DATE all count.
        dated[static_cast<std::size_t>(i)] = name.contains(QLatin1String("DATE")) || name.contains(QLatin1String("TIME"));
    }
    return dated;
}

// Text SQLite holds in a date column: "yyyy-mm-dd", "hh:mm:ss[.zzz]" or both, with a space
// or a "T" between. Anything else stays text.
sdk::Value stampFromText(const sdk::Value& text)
{
    if (text.kind() != sdk::Value::Kind::Text)
        return text;
    const QString value = QString::fromStdString(text.str()).trimmed();
    // Replacing the space lets a "yyyy-mm-dd hh:mm:ss" text parse as ISO; the length test above
    // ten sends a bare date to the branch below.
    const QDateTime both = QDateTime::fromString(QString(value).replace(' ', 'T'), Qt::ISODateWithMs);
    if (both.isValid() && value.size() > 10)
        return stampOf(both.date(), both.time());
    const QDate date = QDate::fromString(value, Qt::ISODate);
    if (date.isValid())
        return stampOf(date, QTime(0, 0));
    // A bare time lands on day zero, so its stamp is the fraction alone: 12:00 gives 0.5.
    const QTime time = QTime::fromString(value, Qt::ISODateWithMs);
    if (time.isValid())
        return stampOf(kDayZero, time);
    return text;
}

// The statement timeout of an ODBC statement, set on its handle before it runs.
void setOdbcTimeout(const QSqlQuery& query, int seconds)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // A zero or negative timeout leaves the driver's own setting.
    if (seconds <= 0 || !handle.isValid())
        return;
    SQLHSTMT statement = *static_cast<const SQLHSTMT*>(handle.constData());
    if (statement)
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

QVariant bound(const sdk::Value& value)
{
    switch (value.kind()) {
    // A null binds as a null of string type rather than as an invalid variant.
    case sdk::Value::Kind::Null: return QVariant(QMetaType::fromType<QString>());
    case sdk::Value::Kind::Integer: return QVariant(static_cast<qlonglong>(value.toInt()));
    case sdk::Value::Kind::Real: return QVariant(value.toDouble());
    case sdk::Value::Kind::Text: return QVariant(QString::fromStdString(value.str()));
    // Date-times bind as QDateTime, built from the day count by qtDateTimeOf.
    case sdk::Value::Kind::DateTime: return QVariant(qtDateTimeOf(sdk::DateTime{value.toDateTime()}));
    }
    return {};
}

sdk::Value read(const QVariant& value)
{
    // A null cell of any type reads as the empty Value.
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return sdk::Value(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned values above the largest signed 64-bit number cannot be held as integers and
        // read as their decimal text.
        if (value.toULongLong() <= static_cast<qulonglong>(std::numeric_limits<qlonglong>::max()))
            return sdk::Value(value.toLongLong());
        return sdk::Value(value.toString().toStdString());
    case QMetaType::Float:
    case QMetaType::Double:
        return sdk::Value(value.toDouble());
    case QMetaType::QByteArray:
        // Blobs read as their bytes in a string.
        return sdk::Value(value.toByteArray().toStdString());
    case QMetaType::QDate:
        return stampOf(value.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        return stampOf(kDayZero, value.toTime());
    case QMetaType::QDateTime: {
        const QDateTime stamp = value.toDateTime();
        return stampOf(stamp.date(), stamp.time());
    }
    default:
        return sdk::Value(value.toString().toStdString());
    }
}

[[noreturn]] void fail(const QSqlQuery& query, const QSqlDatabase& db)
{
    // The connectionLost flag lets callers tell a dropped connection from a bad statement.
    throw StatementError(errorMessage(query.lastError(), db.password()), isConnectionLost(db, query.lastError()));
}

}  // namespace

sdk::DateTime stampOf(const QDate& date, const QTime& time)
{
    const double days = static_cast<double>(kDayZero.daysTo(date));
    // An invalid time counts as midnight.
    const double part = time.isValid() ? time.msecsSinceStartOfDay() / kMsPerDay : 0;
    // Before day zero the fraction still counts forward from midnight: -1.25 is 29 Dec 1899, 06:00.
    return sdk::DateTime{days < 0 ? days - part : days + part};
}

QDateTime qtDateTimeOf(sdk::DateTime stamp)
{
    // Truncation goes toward zero, so -1.25 splits into day -1 and fraction 0.25, undoing
    // stampOf's sign rule; 2.5 gives day 2 at 12:00.
    const double days = std::trunc(stamp.value);
    const double part = std::fabs(stamp.value - days);
    const QDate date = kDayZero.addDays(static_cast<qint64>(days));
    // The modulo turns a fraction that rounds up to a whole day, such as 0.9999999999, into 00:00
    // of the same day rather than an invalid time.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::llround(part * kMsPerDay)) % 86400000));
}

sdk::Rows runStatement(QSqlDatabase& db, std::string_view sql, const std::vector<sdk::Value>& params,
                       int statementTimeoutSec)
{
    QSqlQuery query(db);
    // Forward-only lets the driver stream rows rather than keep them for moving back; the rows are
    // read once through next.
    query.setForwardOnly(true);
    const QString text = QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size()));
    const QString driver = db.driverName();
    // A statement without values runs as it is: some drivers prepare on the server, and a
    // server prepares no CREATE or SET.
    if (params.empty() && driver != QLatin1String("QODBC")) {
        if (!query.exec(text))
            fail(query, db);
    } else {
        if (!query.prepare(text))
            fail(query, db);
        // Set after prepare, because only then does the handle exist, and before exec so that it
        // applies to this run.
        if (driver == QLatin1String("QODBC"))
            setOdbcTimeout(query, statementTimeoutSec);
        // Values bind in order to the "?" placeholders.
        for (const auto& value : params)
            query.addBindValue(bound(value));
        if (!query.exec())
            fail(query, db);
    }

    sdk::Rows::Data data;
    if (query.isSelect()) {
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            data.columns.push_back(record.fieldName(i).toStdString());
        // Only SQLite columns and MySQL TIME fields are reparsed; every other column is converted
        // by read alone.
        std::vector<bool> dated = driver == QLatin1String("QSQLITE") ? sqliteDateColumns(query, record.count())
                                                                     : std::vector<bool>(record.count(), false);
        // MariaDB's TIME comes as text, as it may pass 24 hours; a time of day reads as one.
        constexpr int kMysqlTime = 11;
        if (driver == QLatin1String("QMYSQL"))
            for (int i = 0; i < record.count(); ++i)
                if (record.field(i).typeID() == kMysqlTime)
                    dated[static_cast<std::size_t>(i)] = true;
        while (query.next()) {
            auto& row = data.rows.emplace_back();
            row.reserve(data.columns.size());
            for (int i = 0; i < record.count(); ++i) {
                sdk::Value value = read(query.value(i));
                // A dated column whose value is not text, or whose text does not parse, keeps the
                // value read gave it.
                if (!dated.empty() && dated[static_cast<std::size_t>(i)])
                    value = stampFromText(value);
                row.push_back(std::move(value));
            }
        }
        // An error while fetching ends the loop as the end of rows would, so it is checked after
        // the loop.
        if (query.lastError().isValid())
            fail(query, db);
    } else {
        // A statement that returns no rows reports only its affected count; columns and rows stay
        // empty.
        data.rowsAffected = query.numRowsAffected();
    }
    return sdk::Rows(std::move(data));
}

}  // namespace kivra::data
