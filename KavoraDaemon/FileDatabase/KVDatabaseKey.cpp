#include "KVDatabaseKey.h"

#include "KVFileDatabaseTrace.h"
#include "KavoraRoot.h"
#include "PrivateFile.h"
#include "PropertyList.h"
#include "SqlDatabaseQueue.h"
#include "TRLocalizedString.h"

#include <QFile>

namespace {

const QByteArray kBuiltInKey = QByteArrayLiteral("3c9ad240");
const QString kSettingsKey = QStringLiteral("DatabaseKeySettingsPath");

} // namespace

QString KVDatabaseKey::settingsPath()
{
    const QString path = TRLocalizedString(kSettingsKey);
    return path == kSettingsKey ? KavoraRoot::path(QStringLiteral("/var/lib/kavora/Settings/DatabaseKey.plist")) : path;
}

QByteArray KVDatabaseKey::databaseKey()
{
    const QString path = settingsPath();
    if (!QFile::exists(path))
        return kBuiltInKey;
    if (!PrivateFile::isTrusted(path)) {
        logDedupTrace(QStringLiteral("Database key settings ignored, the file is not private: %1").arg(path));
        return kBuiltInKey;
    }
    const QString key = PropertyList::readFile(path).toMap().value(QStringLiteral("DatabaseKey")).toString();
    return key.isEmpty() ? kBuiltInKey : key.toUtf8();
}

std::shared_ptr<SqlDatabaseQueue> KVDatabaseKey::openKeyedQueue(const QString &path, QString *error)
{
    auto queue = std::make_shared<SqlDatabaseQueue>();
    queue->open(path, error, databaseKey());
    return queue;
}
