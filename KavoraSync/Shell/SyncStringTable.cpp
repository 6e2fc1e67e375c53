#include "KavoraSync/Shell/SyncStringTable.h"

#include "Platform/PropertyList.h"

#include <QFile>

static void initialiseResources()
{
    Q_INIT_RESOURCE(KavoraSyncResources);
}

QVariantMap SyncStringTable::table()
{
    static const QVariantMap loaded = [] {
        initialiseResources();
        QFile file(QStringLiteral(":/KavoraSync/SyncLocalizable.plist"));
        if (!file.open(QIODevice::ReadOnly))
            return QVariantMap();
        return PropertyList::fromData(file.readAll()).toMap();
    }();
    return loaded;
}

QString SyncStringTable::value(const QString &key)
{
    if (key.isEmpty())
        return QString("");
    return table().value(key, key).toString();
}
