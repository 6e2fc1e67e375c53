#pragma once
// A session bus of the profile's user in the test root
// (<root>/run/user/<uid>/bus, the socket and its folder owned by the user; the bus lets
// any user connect, so the test can listen on it), and a recorder on it
// that answers as org.freedesktop.Notifications and keeps every notice it
// was asked to show.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QThread>

#include <sys/types.h>

struct RecordedNotice
{
    QString application;
    QString title;
    QString body;
};

class NoticeRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<RecordedNotice> notices() const;

public slots:
    Q_SCRIPTABLE uint Notify(const QString &application, uint replaces, const QString &icon, const QString &title,
                             const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);

private:
    mutable QMutex mLock;
    QList<RecordedNotice> mNotices;
};

class NoticeBus
{
public:
    ~NoticeBus();
    // Starts the bus as uid/gid at the socket path (its folder is made and
    // given to the user) and the recorder on it.
    bool start(const QString &socketPath, uid_t uid, gid_t gid, QString *error);
    QList<RecordedNotice> notices() const { return mRecorder.notices(); }
    // The recorder leaves the bus: a desktop without a notice server.
    bool stopAnswering();

private:
    QProcess mDaemon;
    QThread mThread;
    NoticeRecorder mRecorder;
    QString mConnectionName;
};
