#include "KavoraSync/Engine/SyncFetchLedger.h"

#include "Platform/AtomicFile.h"
#include "Platform/InputBounds.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

bool SyncFetchLedger::begin(const QHash<QString, QVariantMap> &items)
{
    if (mFile.isEmpty() || items.isEmpty())
        return false;
    // The object of all items is written member by member: an object built
    // whole takes each key at its sorted place (moving every later one), and
    // a run of thousands of small files cost more here than the tool's run.
    // Each member is written by Qt as an object of its own, its braces left off.
    QByteArray text = "{";
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const QByteArray member =
            QJsonDocument(QJsonObject{{it.key(), QJsonObject::fromVariantMap(it.value())}}).toJson(QJsonDocument::Compact);
        if (text.size() > 1)
            text += ',';
        text += QByteArrayView(member).sliced(1, member.size() - 2);
    }
    text += '}';
    QDir().mkpath(QFileInfo(mFile).path());
    QString error;
    // Synced to disk before the tool runs: a file of this run can only be
    // in place once its entry is.
    if (AtomicFile::write(mFile, text, &error))
        return true;
    SyncTrace::daemon(QStringLiteral("The list of downloads under way could not be written: %1").arg(error));
    return false;
}

void SyncFetchLedger::end()
{
    if (!mFile.isEmpty())
        QFile::remove(mFile);
}

QHash<QString, QVariantMap> SyncFetchLedger::left() const
{
    QHash<QString, QVariantMap> items;
    QFile file(mFile);
    QByteArray data;
    QString reason;
    if (mFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return items;
    if (!InputBounds::readAll(file, &data, &reason, InputBounds::kMaxWorkListBytes)) {
        SyncTrace::daemon(QStringLiteral("The list of downloads under way is not read: %1").arg(reason));
        return items;
    }
    const QJsonObject entries = QJsonDocument::fromJson(data).object();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // Only plain relative paths of the folder, as the listing gave them.
        const QString rel = it.key();
        const QStringList parts = rel.split(QLatin1Char('/'));
        if (!rel.startsWith(QLatin1Char('/')) || QDir::cleanPath(rel) != rel || parts.contains(QStringLiteral(".."))
            || parts.contains(QStringLiteral(".")) || !it.value().isObject())
            continue;
        items.insert(rel, it.value().toObject().toVariantMap());
    }
    return items;
}
