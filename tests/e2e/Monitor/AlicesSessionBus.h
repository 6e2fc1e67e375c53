#pragma once
// Alice's (uid 1000) session bus below a test's root, as her desktop session
// has it at /run/user/1000/bus, with the tray the test plays on it.
#include "tests/e2e/Monitor/TrayWatcher.h"
#include "tests/e2e/Support/NoticeBus.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Starts both; the bus's address goes to *address.
inline void openAlicesSessionBus(NoticeBus &bus, TrayWatcher &tray, const QString &rootPath, QString *address)
{
    QString error;
    const QString folder = rootPath + QStringLiteral("/run/user/1000");
    ASSERT_TRUE(bus.start(folder + QStringLiteral("/bus"), 1000, 1000, &error)) << qPrintable(error);
    *address = QStringLiteral("unix:path=") + folder + QStringLiteral("/bus");
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ASSERT_TRUE(tray.start(*address, &error)) << qPrintable(error);
}
