// The application's own restore of a storage-service account's search
// hits: which names it lists, which account values it refuses, and that
// the secrets go into private files. Which restores it takes is seen
// through the search page in the application's end-to-end tests.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Search/StovaBackupManager.h"
#include "CommonSources/Utility/KVStringExtensions.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(StovaOwnRestore, ANameThatCouldLeaveTheRestoreFolderIsNotListed)
{
    const struct
    {
        const char *name;
        const char *listed;
    } cases[] = {
        {"/mac/home/a.txt", "/mac/home/a.txt"},
        {"mac/a.txt", "/mac/a.txt"},
        {"//mac/a.txt", "/mac/a.txt"},
        {"/mac/../etc/passwd", ""},
        {"/mac/./a", ""},
        {"/mac//a", ""},
        {"/mac/folder/", ""},
        {"/mac/a\nb", ""},
        {"/mac/a\rb", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kavora::app::StovaBackupManager::listedName(QString::fromUtf8(c.name)), QString::fromUtf8(c.listed)) << c.name;
}

TEST(StovaOwnRestore, TheAccountsSecretsGoIntoPrivateFilesAndAnOddValueIsRefused)
{
    const QString password = KVStringExtensions::encryptedString(QStringLiteral("secret-word"));
    const QString key = KVStringExtensions::encryptedString(QStringLiteral("my key"));
    kavora::app::AppTransferSide side;
    QString refusal;
    ASSERT_TRUE(side.setAccount({{"KavoraUsername", "Acc"}, {"serverName", "127.0.0.9"}, {"stovasrvrport", "8443"},
                                 {"Password", password}, {"pvtkey", key}},
                                &refusal))
        << qPrintable(refusal);
    const QStringList arguments = side.accountArguments();
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments.at(1), QStringLiteral("--port=8443"));
    EXPECT_FALSE(arguments.join(QLatin1Char(' ')).contains(QStringLiteral("secret-word")));
    EXPECT_FALSE(arguments.join(QLatin1Char(' ')).contains(QStringLiteral("my key")));
    const struct
    {
        int index;
        const char *option;
        const char *secret;
    } files[] = {{2, "--password-file=", "secret-word"}, {3, "--pvt-key=", "my key"}};
    for (const auto &f : files) {
        ASSERT_TRUE(arguments.at(f.index).startsWith(QLatin1String(f.option))) << qPrintable(arguments.at(f.index));
        QFile file(arguments.at(f.index).mid(qsizetype(qstrlen(f.option))));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.option;
        EXPECT_EQ(file.readAll(), QByteArray(f.secret));
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions()) << f.option;
    }
    EXPECT_EQ(side.remoteSpec(QStringLiteral("/")), QStringLiteral("acc@127.0.0.9::travine/"));

    const struct
    {
        const char *user;
        const char *server;
        const char *port;
    } odd[] = {{"--rsh=evil", "127.0.0.9", ""}, {"acc", "host::other", ""}, {"acc", "a b", ""},
               {"acc", "127.0.0.9", "99999"}, {"acc", "127.0.0.9", "80;x"}, {"", "127.0.0.9", ""}};
    for (const auto &o : odd) {
        kavora::app::AppTransferSide refused;
        EXPECT_FALSE(refused.setAccount({{"KavoraUsername", o.user}, {"serverName", o.server}, {"stovasrvrport", o.port},
                                         {"Password", password}},
                                        &refusal))
            << o.user << ' ' << o.server << ' ' << o.port;
        EXPECT_FALSE(refusal.isEmpty());
    }
}

// A link planted in the secrets' folder, where the file goes or where it is
// written first, never carries a secret out: the file outside keeps its
// text and the secret lands in a file of the folder's own.
TEST(StovaOwnRestore, ALinkPlantedInTheSecretsFolderCarriesNoSecretOut)
{
    const QString password = KVStringExtensions::encryptedString(QStringLiteral("secret-word"));
    const QVariantMap account{{"KavoraUsername", "acc"}, {"serverName", "127.0.0.9"}, {"Password", password},
                              {"pvtkey", password}};
    kavora::app::AppTransferSide side;
    QString refusal;
    ASSERT_TRUE(side.setAccount(account, &refusal)) << qPrintable(refusal);
    const QString secretFile = side.accountArguments().at(2).mid(qsizetype(qstrlen("--password-file=")));
    const QString folder = QFileInfo(secretFile).absolutePath();
    const QString outside = folder + QStringLiteral(".outside");
    for (const QString &planted : {secretFile, secretFile + QStringLiteral(".new")}) {
        SCOPED_TRACE(planted.toStdString());
        QFile target(outside);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.write("untouched");
        target.close();
        QFile::remove(planted);
        ASSERT_TRUE(QFile::link(outside, planted));

        ASSERT_TRUE(side.setAccount(account, &refusal)) << qPrintable(refusal);

        QFile read(outside);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(read.readAll(), QByteArray("untouched"));
        EXPECT_FALSE(QFileInfo(secretFile).isSymLink());
        QFile secret(secretFile);
        ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
        EXPECT_EQ(secret.readAll(), QByteArray("secret-word"));
    }
    QFile::remove(outside);
}
