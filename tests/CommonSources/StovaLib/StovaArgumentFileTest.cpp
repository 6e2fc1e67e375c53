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

// Both the daemon and the engine trace the tool's command line: no secret
// option reaches a trace in any of its forms, and the rest stays in order.
TEST(StovaArgumentFile, TheTracedCommandLineLeavesOutEverySecretOption)
{
    const struct
    {
        const char *what;
        QString argument;
    } secrets[] = {
        {"password file", QStringLiteral("--password-file=/op/PWD")},
        {"private key", QStringLiteral("--pvt-key=/op/KEY")},
        {"empty private key", QStringLiteral("--pvt-key=")},
        {"proxy with credentials", QStringLiteral("--proxy=bob:s3cret@10.0.0.1:3128")},
        {"proxy with an empty user", QStringLiteral("--proxy=:s3cret@10.0.0.1:3128")},
        {"proxy without credentials", QStringLiteral("--proxy=10.0.0.1:3128")},
    };
    for (const auto &secret : secrets) {
        const QStringList line{QStringLiteral("/tool"), QStringLiteral("--xml-output"), secret.argument,
                               QStringLiteral("--files-from=/op/Source A"), QStringLiteral("acc@host::home/")};
        EXPECT_EQ(StovaArgumentFile::traceText(line), QStringLiteral("/tool --xml-output --files-from=/op/Source A acc@host::home/"))
            << secret.what;
    }
    // An option that only begins like one is shown.
    EXPECT_EQ(StovaArgumentFile::traceText({QStringLiteral("--proxyless"), QStringLiteral("/home/alice/--proxy=x")}),
              QStringLiteral("--proxyless /home/alice/--proxy=x"));
}
