#include "KavoraSync/Engine/SyncFetchLedger.h"

#include "Platform/AtomicFile.h"
#include "Platform/InputBounds.h"
#include "CommonSources/Utility/KVServerNames.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Quotes, backslashes and control characters escaped, the rest as UTF-8.
void appendJsonString(QByteArray &text, const QString &value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    text += '"';
    for (const char c : value.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            text += "\\u00";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xf];
        } else {
            text += c;
        }
    }
    text += '"';
}

// A listing item's values are texts; anything else is written as Qt
// writes it.
void appendJsonValue(QByteArray &text, const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        appendJsonString(text, value.toString());
        return;
    }
    const QByteArray array = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    text += QByteArrayView(array).sliced(1, array.size() - 2);
}

} // namespace

bool SyncFetchLedger::begin(const QHash<QString, QVariantMap> &items)
{
    if (mFile.isEmpty() || items.isEmpty())
        return false;
    // Written here as JSON text, item by item: Qt's object takes each key
    // at its sorted place (moving every later one) and its writer converts
    // every value twice, and on a run of thousands of small files that cost
    // more than the tool's run. What is read back is read by Qt.
    QByteArray text = "{";
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (text.size() > 1)
            text += ',';
        appendJsonString(text, it.key());
        text += ":{";
        for (auto field = it.value().cbegin(); field != it.value().cend(); ++field) {
            if (field != it.value().cbegin())
                text += ',';
            appendJsonString(text, field.key());
            text += ':';
            appendJsonValue(text, field.value());
        }
        text += '}';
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
        // Only names the listing itself would have taken (the file lay on
        // disk since, in the user's reach).
        const QString rel = it.key();
        if (!KVServerNames::isAcceptableRecord(rel) || !it.value().isObject())
            continue;
        items.insert(rel, it.value().toObject().toVariantMap());
    }
    return items;
}
