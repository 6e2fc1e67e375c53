// The application-interface trace in the user's own log folder: lines in
// its format, and a trace that reached the size cap emptied after a write.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/TRLogger.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(KVAppTraceTest, LinesGoToTheUsersTraceWhichIsEmptiedAtTheCap)
{
    AppTestEnvironment environment;
    const QString trace = KVAppTrace::path();
    ASSERT_TRUE(trace.startsWith(environment.home() + QLatin1Char('/')));

    KVAppTrace::log(QStringLiteral("Login:first"));
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    EXPECT_TRUE(first.endsWith(" : Login:first \n")) << first.constData();
    file.close();

    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(TRLogger::kLogSizeCap - 200, 'x'));
    file.close();
    KVAppTrace::log(QStringLiteral("Login:below the cap"));
    EXPECT_GT(QFileInfo(trace).size(), TRLogger::kLogSizeCap - 200) << "a trace below the cap is kept";
    KVAppTrace::log(QStringLiteral("Login:reaches the cap ") + QString(200, QLatin1Char('y')));
    EXPECT_EQ(QFileInfo(trace).size(), 0) << "a trace at the cap is emptied";
}
