#pragma once
// What the tests of a daemon killed in the middle of an operation share:
// the kill and the start again, the day's log list of the profile, and the
// notice of the interrupted run the application gets. Header only.
#include "CommonSources/Utility/DailyLogIndex.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <QDate>

#include <csignal>

class KilledDaemonFixture : public DaemonRoadFixture
{
protected:
    QString sessions() const { return home() + QStringLiteral("/.local/state/kavora/logs/Sessions"); }

    // Kills the daemon (-9) and starts it again.
    void killAndRestart()
    {
        ASSERT_EQ(::kill(pid_t(daemon.processId()), SIGKILL), 0);
        ASSERT_TRUE(daemon.waitForFinished(15000));
        startDaemon();
    }

    // The records of the day's log list.
    QList<LogRecordElements> logListRecords() const
    {
        const QString index = DailyLogIndex::filePath(sessions(), QDate::currentDate(), DailyLogIndex::Variant::Day);
        return DailyLogIndex::readRecords(readAll(index));
    }

    static QString element(const LogRecordElements &record, const char *name)
    {
        for (const LogRecordElement &element : record)
            if (element.name == QLatin1String(name))
                return element.value;
        return QString();
    }

    // The records of the day's log list of the given status.
    QList<LogRecordElements> logListRecords(const QString &status) const
    {
        QList<LogRecordElements> found;
        for (const LogRecordElements &record : logListRecords())
            if (element(record, "status") == status)
                found << record;
        return found;
    }

    // The completion the client gets; empty when none came.
    QVariantMap completionToClient(int timeoutMs)
    {
        const QList<QVariantMap> messages = operationMessagesUntil(client, 6, timeoutMs);
        return messages.isEmpty() || messages.last().value(QStringLiteral("progressType")).toInt() != 6 ? QVariantMap()
                                                                                                        : messages.last();
    }
};
