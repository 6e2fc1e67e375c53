#pragma once
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>

// Notifications between the programs of one user session, carried as D-Bus
// signals on the session bus: a name, an optional object text and a user-info
// dictionary (values of the property-list kinds: texts, numbers, truth
// values, dates, data, lists and dictionaries of them).
//
// Observers are called on the thread that added them (it needs an event
// loop), for notifications posted by any program of the session, this one
// included. Programs that use this class link Qt6::DBus.
class DistributedNotificationCenter
{
public:
    using Observer = std::function<void(const QString &name, const QString &object, const QVariantMap &userInfo)>;

    static DistributedNotificationCenter *defaultCenter();

    // Sends at once; returns false when the session bus cannot be reached.
    bool postNotificationName(const QString &name, const QString &object = QString(),
                              const QVariantMap &userInfo = QVariantMap());

    // An empty name observes every notification. Returns a token for
    // removeObserver; 0 when the session bus cannot be reached.
    int addObserver(const QString &name, Observer observer);
    void removeObserver(int token);

    // Turns a value into what the bus can carry (dates become marked texts)
    // and what the bus hands over (variants, nested arguments) back into
    // plain QVariant lists, maps and values.
    static QVariant toDBus(const QVariant &value);
    static QVariant fromDBus(const QVariant &value);

    static QString objectPath();
    static QString interfaceName();

private:
    DistributedNotificationCenter() = default;

    QMutex mLock;
    int mNextToken = 1;
    std::map<int, std::unique_ptr<QObject>> mReceivers;
};

// One observer's end of the bus subscription; lives on the observer's thread.
class DistributedNotificationReceiver : public QObject
{
    Q_OBJECT
public:
    DistributedNotificationReceiver(const QString &name, DistributedNotificationCenter::Observer observer);

public slots:
    void notification(const QString &name, const QString &object, const QVariantMap &userInfo);

private:
    QString mName;
    DistributedNotificationCenter::Observer mObserver;
};
