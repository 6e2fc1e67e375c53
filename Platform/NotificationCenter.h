#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Notifications within one process: observers register for a name and are
// called, synchronously and on the posting thread, in the order they
// registered, each time a notification of that name is posted.
//
// An observer is any pointer that identifies the receiver; it is never
// dereferenced. An empty name observes every notification. An observer
// removed while a notification is being delivered is not called for it any
// more (unless its call has already begun on another thread). Observers may
// add and remove observers from inside their callback.
class NotificationCenter
{
public:
    struct Notification
    {
        QString name;
        QVariant object;
        QVariantMap userInfo;
    };
    using Callback = std::function<void(const Notification &)>;

    // The process-wide centre (never destroyed).
    static NotificationCenter *defaultCenter();

    void addObserver(const QString &name, const void *observer, Callback callback);
    // Removes the observer's registrations for one name, or for every name.
    void removeObserver(const void *observer, const QString &name);
    void removeObserver(const void *observer);

    void postNotification(const QString &name, const QVariantMap &userInfo = {}, const QVariant &object = {});

private:
    struct Registration
    {
        QString name;
        const void *observer;
        Callback callback;
        std::shared_ptr<std::atomic<bool>> active;
    };
    void removeWhere(const std::function<bool(const Registration &)> &match);

    std::mutex mMutex;
    std::vector<Registration> mRegistrations;
};
