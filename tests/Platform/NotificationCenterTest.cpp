/*
 * Registers lambdas with a NotificationCenter, posts by name and compares the list of strings they
 * leave behind. Observers are identified by the addresses of local ints, whose values play no
 * part. Delivery has to be finished when postNotification returns, because the lists are read with
 * no event loop running.
 */
#include "Platform/NotificationCenter.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

#include <thread>

TEST(NotificationCenter, DeliversByNameInOrderOnThePostingThread)
{
    NotificationCenter center;
    QStringList seen;
    std::thread::id deliveredOn;
    int a = 0, b = 0, c = 0;
    center.addObserver("NetworkReachability", &a, [&](const NotificationCenter::Notification &n) {
        seen << "a " + n.name + " " + n.object.toMap().value("Rechability").toString();
        deliveredOn = std::this_thread::get_id();
    });
    center.addObserver("Other", &b, [&](const NotificationCenter::Notification &n) { seen << "b " + n.name; });
    // A null name subscribes to every notification, so c also hears "Unobserved". That one carries
    // no userInfo, which is why its entry ends in a bare space.
    center.addObserver(QString(), &c, [&](const NotificationCenter::Notification &n) {
        seen << "c " + n.name + " " + n.userInfo.value("key").toString();
    });

    std::thread poster([&] {
        center.postNotification("NetworkReachability", {{"key", "v"}}, QVariantMap{{"Rechability", false}});
    });
    // The id is taken before join, since a joined std::thread reports only the empty id.
    const std::thread::id posterId = poster.get_id();
    poster.join();
    center.postNotification("Unobserved");
    EXPECT_EQ(seen, (QStringList{"a NetworkReachability false", "c NetworkReachability v", "c Unobserved "}));
    EXPECT_EQ(deliveredOn, posterId);
}

TEST(NotificationCenter, RemovalByNameOrEntirely)
{
    NotificationCenter center;
    QStringList seen;
    int observer = 0;
    center.addObserver("one", &observer, [&](const auto &n) { seen << n.name; });
    center.addObserver("two", &observer, [&](const auto &n) { seen << n.name; });
    // Removal by name leaves the same observer's "two" registration in place, so of the next two
    // posts only "two" is recorded.
    center.removeObserver(&observer, "one");
    center.postNotification("one");
    center.postNotification("two");
    center.removeObserver(&observer);
    center.postNotification("two");
    EXPECT_EQ(seen, QStringList{"two"});
}

TEST(NotificationCenter, ChangesDuringDelivery)
{
    NotificationCenter center;
    QStringList seen;
    int first = 0, second = 0, third = 0;
    center.addObserver("event", &first, [&](const auto &) {
        seen << "first";
        // A change made during delivery counts at once for removals but not for additions: second
        // is dropped before its turn, while third is first called by the next post.
        center.removeObserver(&second);
        center.addObserver("event", &third, [&](const auto &) { seen << "third"; });
    });
    center.addObserver("event", &second, [&](const auto &) { seen << "second"; });
    center.postNotification("event");
    EXPECT_EQ(seen, QStringList{"first"});
    center.removeObserver(&first);
    center.postNotification("event");
    EXPECT_EQ(seen, (QStringList{"first", "third"}));
    EXPECT_EQ(NotificationCenter::defaultCenter(), NotificationCenter::defaultCenter());
}
