#include "data/DbQuery.h"

#include <limits>

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>
#include <QVariant>

#include "data/DbDrivers.h"

namespace kivra::data {

namespace {

QVariant bound(const sdk::Value& value)
{
    switch (value.kind()) {
    case sdk::Value::Kind::Null: return QVariant(QMetaType::fromType<QString>());
    case sdk::Value::Kind::Integer: return QVariant(static_cast<qlonglong>(value.toInt()));
    case sdk::Value::Kind::Real: return QVariant(value.toDouble());
    case sdk::Value::Kind::Text: return QVariant(QString::fromStdString(value.str()));
    }
    return {};
}

sdk::Value read(const QVariant& value)
{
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
        if (value.toULongLong() <= static_cast<qulonglong>(std::numeric_limits<qlonglong>::max()))
            return sdk::Value(value.toLongLong());
        return sdk::Value(value.toString().toStdString());
    case QMetaType::Float:
    case QMetaType::Double:
        return sdk::Value(value.toDouble());
    case QMetaType::QByteArray:
        return sdk::Value(value.toByteArray().toStdString());
    case QMetaType::QDate:
        return sdk::Value(value.toDate().toString(Qt::ISODate).toStdString());
    case QMetaType::QTime:
        return sdk::Value(value.toTime().toString(Qt::ISODateWithMs).toStdString());
    case QMetaType::QDateTime:
        return sdk::Value(value.toDateTime().toString(Qt::ISODateWithMs).toStdString());
    default:
        return sdk::Value(value.toString().toStdString());
    }
}

[[noreturn]] void fail(const QSqlQuery& query, const QSqlDatabase& db)
{
    throw sdk::DatabaseError(errorMessage(query.lastError(), db.password()));
}

}  // namespace

sdk::Rows runStatement(QSqlDatabase& db, std::string_view sql, const std::vector<sdk::Value>& params)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size()))))
        fail(query, db);
    for (const auto& value : params)
        query.addBindValue(bound(value));
    if (!query.exec())
        fail(query, db);

    sdk::Rows::Data data;
    if (query.isSelect()) {
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            data.columns.push_back(record.fieldName(i).toStdString());
        while (query.next()) {
            auto& row = data.rows.emplace_back();
            row.reserve(data.columns.size());
            for (int i = 0; i < record.count(); ++i)
                row.push_back(read(query.value(i)));
        }
        if (query.lastError().isValid())
            fail(query, db);
    } else {
        data.rowsAffected = query.numRowsAffected();
    }
    return sdk::Rows(std::move(data));
}

}  // namespace kivra::data
