#include "KavoraDaemon/Foundations/KVPathTable.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QStringList>

#include <algorithm>

KVPathTable::KVPathTable(std::initializer_list<Entry> entries)
    : mEntries(entries)
{
    for (size_t index = 0; index < mEntries.size(); ++index)
        Q_ASSERT(mEntries[index].id == int(index));
}

namespace {

QString argumentText(KVPathTable::Argument argument, const KVPathTable::Values &values)
{
    switch (argument) {
    case KVPathTable::Home: return values.home;
    case KVPathTable::Account: return values.account;
    case KVPathTable::Drive: return values.drive;
    case KVPathTable::KeepObject: return QStringLiteral("%@");
    case KVPathTable::KeepLong: return QStringLiteral("%ld");
    case KVPathTable::KeepInt: return QStringLiteral("%d");
    }
    return QString();
}

} // namespace

QString KVPathTable::path(int id, const Values &values) const
{
    if (id < 0 || id >= size() || !entry(id).key)
        return QStringLiteral("");
    const Entry &row = entry(id);
    const QString pattern = TRLocalizedString(QLatin1String(row.key));
    const qsizetype consumed = std::min<qsizetype>(pattern.count(QLatin1String("%@")), qsizetype(row.arguments.size()));
    QStringList arguments;
    for (qsizetype index = 0; index < consumed; ++index) {
        const QString value = argumentText(row.arguments[size_t(index)], values);
        if (value.isEmpty() && row.arguments[size_t(index)] != Account)
            return QStringLiteral("");
        arguments << value;
    }
    const QString result = TRFormatTemplate(pattern, arguments);
    return row.standardize ? KVStringExtensions::stringByStandardizingPath(result) : result;
}
