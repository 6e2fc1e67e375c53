#pragma once
#include "CommonSources/Utility/KVExistingFileChoice.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

// The name a copy took beside a file of a folder by the restore's rule
// (KVExistingFileChoice::besideName), made between two moments of the test
// (a minute may turn between them); empty when no such file is there.
inline QString besideNameThere(const QString &folder, const QString &fileName, const QDateTime &before, const QDateTime &after)
{
    for (const QDateTime &when : {before, after})
        if (const QString name = KVExistingFileChoice::besideName(fileName, when); QFileInfo::exists(folder + QLatin1Char('/') + name))
            return name;
    return {};
}
