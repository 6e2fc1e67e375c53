/*
 * Posting copies the matching registrations under the mutex and calls them once it is released, so
 * callbacks run unlocked. Removal erases from the list and also clears a flag that those copies
 * share, which is how it reaches a post already under way.
 */
#include "Platform/NotificationCenter.h"

NotificationCenter *NotificationCenter::defaultCenter()
{
    static auto *center = new NotificationCenter;
    return center;
}

void NotificationCenter::addObserver(const QString &name, const void *observer, Callback callback)
{
    std::lock_guard lock(mMutex);
    // Duplicates are kept: an observer added twice for one name is called twice per post.
    mRegistrations.push_back({name, observer, std::move(callback), std::make_shared<std::atomic<bool>>(true)});
}

void NotificationCenter::removeObserver(const void *observer, const QString &name)
{
    removeWhere([&](const Registration &r) { return r.observer == observer && r.name == name; });
}

void NotificationCenter::removeObserver(const void *observer)
{
    removeWhere([&](const Registration &r) { return r.observer == observer; });
}

void NotificationCenter::removeWhere(const std::function<bool(const Registration &)> &match)
{
    std::lock_guard lock(mMutex);
    std::erase_if(mRegistrations, [&](const Registration &registration) {
        if (!match(registration))
            return false;
        registration.active->store(false);
        return true;
    });
}

void NotificationCenter::postNotification(const QString &name, const QVariantMap &userInfo, const QVariant &object)
{
    std::vector<Registration> receivers;
    {
        // Held for this block only: a callback that adds or removes observers locks this
        // non-recursive mutex again.
        std::lock_guard lock(mMutex);
        for (const Registration &registration : mRegistrations) {
            if (registration.name.isEmpty() || registration.name == name)
                receivers.push_back(registration);
        }
    }
    const Notification notification{name, object, userInfo};
    for (const Registration &receiver : receivers) {
        // Read just before each call, as an earlier callback may have removed this receiver.
        if (receiver.active->load())
            receiver.callback(notification);
    }
}
