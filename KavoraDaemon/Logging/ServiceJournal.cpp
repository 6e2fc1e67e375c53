/*
 * Writes single lines to standard error and words operation codes for them. Repeated lines pass
 * through a per-kind counter first, and those it lets through go out by the same path as the
 * others.
 */
#include "KavoraDaemon/Logging/ServiceJournal.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>

#include <cstdio>
#include <iterator>

namespace ServiceJournal {

void say(const QString &line)
{
    static QMutex lock;
    QByteArray text = line.toUtf8();
    // A line break inside the text would split it into two journal entries, so breaks become
    // spaces and one is added at the end.
    text.replace('\n', ' ');
    text += '\n';
    QMutexLocker locker(&lock);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

void sayOften(const QString &kind, const QString &line)
{
    struct Window
    {
        qint64 startedMs = 0;
        int said = 0;
        int leftOut = 0;
    };
    constexpr int kPerMinute = 10;
    static QMutex lock;
    static QHash<QString, Window> windows;
    static QElapsedTimer clock;
    QString text = line;
    {
        QMutexLocker locker(&lock);
        if (!clock.isValid())
            clock.start();
        Window &window = windows[kind];
        // A kind seen for the first time has said at 0 and opens its window here. Windows run from
        // their first line, not from the clock's minute.
        if (window.said == 0 || clock.elapsed() - window.startedMs >= 60000) {
            // With 14 lines in one window, 10 are written and 4 counted; the next line after 60000
            // ms carries the 4 and is the first of its new window.
            if (window.leftOut > 0)
                text += QStringLiteral(" (%1 more like it in the minute before were left out)").arg(window.leftOut);
            window = {clock.elapsed(), 0, 0};
        }
        if (window.said >= kPerMinute) {
            ++window.leftOut;
            return;
        }
        ++window.said;
    }
    // Called after the block has released the counter lock, so a slow write does not hold up
    // threads that are only counting.
    say(text);
}

QString operationKind(int detailedType)
{
    // The position is the detailed type, so the order must stay: 0 is an online backup, 8 a local
    // one. Types outside the table, such as 12 or -1, are worded with their number.
    static const char *const kinds[] = {"online backup",
                                        "online backup of a network drive",
                                        "online restore",
                                        "online restore from the trash",
                                        "online restore of search results",
                                        "online restore of a snapshot",
                                        "restore of a version",
                                        "restore of a version from the trash",
                                        "local backup",
                                        "backup to a Wi-Fi storage device",
                                        "local restore",
                                        "local restore of search results"};
    return detailedType >= 0 && detailedType < int(std::size(kinds)) ? QString::fromLatin1(kinds[detailedType])
                                                                     : QStringLiteral("operation of type %1").arg(detailedType);
}

QString startKind(int startType)
{
    switch (startType) {
    case 0:
        return QStringLiteral("started by the user");
    case 1:
        return QStringLiteral("scheduled");
    case 2:
    case 3:
        return QStringLiteral("continuous");
    default:
        return QStringLiteral("started");
    }
}

} // namespace ServiceJournal
