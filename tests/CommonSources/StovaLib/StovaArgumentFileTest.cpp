#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

// One argument a line: an argument with a line break in it (a server or
// account name from a user's login details, a search text) would add an
// argument of that user's choosing, so the file is not written at all.
TEST(StovaArgumentFile, AnArgumentWithALineBreakIsRefusedAndNothingIsWritten)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("ArgData.txt"));
    QString error;
    ASSERT_TRUE(StovaArgumentFile::write({QStringLiteral("--xml-output"), QStringLiteral("a b@host::home/")}, path, &error))
        << error.toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("--xml-output\na b@host::home/"));

    for (const char *injected : {"acc@host\n--rsh=sh -c id::home/", "acc@host\r--rsh=sh::home/"}) {
        const QString other = root.filePath(QStringLiteral("Injected.txt"));
        error.clear();
        EXPECT_FALSE(StovaArgumentFile::write({QStringLiteral("--xml-output"), QString::fromUtf8(injected)}, other, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(other));
    }
}
