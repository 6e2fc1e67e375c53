#pragma once
#include "KavoraDaemon/Logging/LogNode.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The daily log index of a profile, read with the profile's rights, as the
// dashboard asks for it: the records of one account from a time on, in
// file and record order. An unreadable file gives nothing; a damaged
// record is skipped and the file's other records are kept. Her folder is
// listed from its descriptor up to a count, and its newest files up to a
// smaller count are read: a folder she fills costs no more than that.
class ProfileLogIndex
{
public:
    ProfileLogIndex() = delete;

    static QString sessionLogsFolder(const QString &profile);
    static QList<LogNode> records(const QString &profile, const QString &userName, const QDateTime &since);
    // Whether the index changed from the time on (an entry written since),
    // or holds nothing at all.
    static bool changedSince(const QString &profile, const QDateTime &since);
};
