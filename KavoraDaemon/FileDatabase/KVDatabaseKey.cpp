#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"

#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "Platform/KavoraRoot.h"
#include "Platform/PrivateFile.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFile>

#include <cstdio>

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

bool KVDatabaseKey::encryptPlainDatabase(const QString &path, QString *error)
{
    const QString keyed = path + QLatin1String(".keyed");
    QFile::remove(keyed);
    {
        SqlDatabase plain;
        if (!plain.open(path, error) || !plain.isIntact(error))
            return false;
        const bool exported = plain.attach(keyed, QStringLiteral("keyed"), error, databaseKey())
            && plain.exec(QStringLiteral("SELECT sqlcipher_export('keyed')"), {}, error)
            && plain.detach(QStringLiteral("keyed"), error);
        if (!exported) {
            plain.close();
            QFile::remove(keyed);
            return false;
        }
    }
    // The plain file's write-ahead log was folded in when it closed.
    if (std::rename(QFile::encodeName(keyed).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot replace %1 by its keyed copy").arg(path);
        QFile::remove(keyed);
        return false;
    }
    logDedupTrace(QStringLiteral("Database %1 was written without a key; it is now keyed").arg(path));
    return true;
}
