#pragma once
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

// Shorthands for the daemon core's trace lines.
namespace DaemonTrace {

inline void daemonTrace(const QString &text, bool flush = true)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, flush);
}

// A dictionary as one line of compact JSON.
inline QString describe(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace DaemonTrace
