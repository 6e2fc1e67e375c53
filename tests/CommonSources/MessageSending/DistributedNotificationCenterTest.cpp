#include "Platform/DistributedNotificationCenter.h"
#include "tests/Support/SpinUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>

#include <gtest/gtest.h>

TEST(DistributedNotificationCenter, DeliversNameObjectAndNestedUserInfo)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    DistributedNotificationCenter *center = DistributedNotificationCenter::defaultCenter();
    QList<QVariantMap> received;
    QStringList objects;
    const int token = center->addObserver(QStringLiteral("FilesInsyncListGot"),
                                          [&](const QString &, const QString &object, const QVariantMap &info) {
                                              objects.append(object);
                                              received.append(info);
                                          });
    ASSERT_NE(token, 0);
    const QDateTime when = QDateTime::fromString(QStringLiteral("2024-03-01T10:00:00.123Z"), Qt::ISODateWithMs);
    const QVariantMap info{{QStringLiteral("InsyncList"), QStringList{QStringLiteral("/a"), QStringLiteral("/b")}},
                           {QStringLiteral("nested"), QVariantMap{{QStringLiteral("n"), 3}}},
                           {QStringLiteral("when"), when}};
    ASSERT_TRUE(center->postNotificationName(QStringLiteral("OtherName"), QString(), {}));
    ASSERT_TRUE(center->postNotificationName(QStringLiteral("FilesInsyncListGot"), QStringLiteral("obj"), info));
    ASSERT_TRUE(spinUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(objects.first(), QStringLiteral("obj"));
    EXPECT_EQ(received.first().value(QStringLiteral("InsyncList")).toStringList(),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_EQ(received.first().value(QStringLiteral("nested")).toMap().value(QStringLiteral("n")).toInt(), 3);
    EXPECT_EQ(received.first().value(QStringLiteral("when")).toDateTime(), when);

    center->removeObserver(token);
    center->postNotificationName(QStringLiteral("FilesInsyncListGot"), QString(), info);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(received.size(), 1);
}
