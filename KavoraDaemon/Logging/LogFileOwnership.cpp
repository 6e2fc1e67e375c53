/*
 * Forwards each call to NoFollowFolder and returns its success as a bool; makeFolder opens the
 * folder, creating it if needed, and keeps only whether the handle is valid.
 */
#include "KavoraDaemon/Logging/LogFileOwnership.h"

#include "Platform/NoFollowFolder.h"

bool LogFileOwnership::makeFolder(const QString &folder)
{
    return NoFollowFolder::open(folder, true).isValid();
}

bool LogFileOwnership::writeFile(const QString &path, const QByteArray &data)
{
    return NoFollowFolder::writeFileAt(path, data);
}

bool LogFileOwnership::appendToFile(const QString &path, const QByteArray &data)
{
    return NoFollowFolder::appendFileAt(path, data);
}

bool LogFileOwnership::readFile(const QString &path, QByteArray *data)
{
    return NoFollowFolder::readFileAt(path, data);
}
