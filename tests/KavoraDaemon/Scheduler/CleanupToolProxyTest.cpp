// The storage tool runs of the cleanups carry the proxy's address when a
// proxy is set, and no address (and never its credentials) otherwise.
#include "KavoraDaemon/Scheduler/ArchiveCleanupDBRecreateController.h"
#include "KavoraDaemon/Foundations/KVDefaultKeyRecord.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanup.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// One row of the proxy table: the settings to save, and the exact option that both the delete and
// the search run must then carry.
struct ProxyCase
{
    const char *name;
    QVariantMap settings; // empty: no settings file
    QString expected;
};

// The switched-off row is a copy of the enabled one with ProxyEnable turned to 0, so address, port
// and credentials are still in its file. It shows that the switch decides, not the presence of an
// address.
QList<ProxyCase> proxyCases()
{
    // Authentication is on and both credentials are filled in, so a run that passed them along
    // would show up in the comparison.
    const QVariantMap enabled{{QStringLiteral("ProxyEnable"), 1},
                              {QStringLiteral("ProxyAddress"), QStringLiteral("10.1.1.1")},
                              {QStringLiteral("ProxyPort"), QStringLiteral("8080")},
                              {QStringLiteral("ProxyAuthEnable"), 1},
                              {QStringLiteral("ProxyUserName"), QStringLiteral("pxuser")},
                              {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("pxsecret"))}};
    QVariantMap disabled = enabled;
    disabled.insert(QStringLiteral("ProxyEnable"), 0);
    return {{"proxy set", enabled, QStringLiteral("--proxy=:@10.1.1.1:8080")},
            {"proxy switched off", disabled, QStringLiteral("--proxy=")},
            {"no proxy settings", {}, QStringLiteral("--proxy=")}};
}

// Leaves the root with exactly the settings of one case. It returns void because the ASSERT macros
// need that; a failure in here ends this helper, not the test that called it.
void writeProxySettings(const TempRoot &root, const QVariantMap &settings)
{
    const QString path = root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist"));
    // The cases share one root, so the file of the case before has to go first; otherwise the row
    // with empty settings would still find the switched-off file.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    if (!settings.isEmpty())
        ASSERT_TRUE(PropertyList::writeFile(path, settings));
}

// Collects the proxy options together with whatever argument holds a credential, wherever it
// stands in the text. Comparing the result with a one-element list therefore checks three things
// at once: the option is there, it is there once, and neither "pxuser" nor "pxsecret" appears in
// another argument.
QStringList proxyOptions(const QStringList &arguments)
{
    QStringList found;
    for (const QString &argument : arguments)
        if (argument.startsWith(QLatin1String("--proxy")) || argument.contains(QLatin1String("pxsecret"))
            || argument.contains(QLatin1String("pxuser")))
            found << argument;
    return found;
}

} // namespace

TEST(CleanupToolProxy, DeleteAndSearchRunsCarryOnlyTheProxyAddress)
{
    TempRoot root;
    const QVariantMap login{{QStringLiteral("serverName"), QStringLiteral("storage.test")},
                            {QStringLiteral("EPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                            {QStringLiteral("EncType"), QStringLiteral("DEFAULT")}};
    for (const ProxyCase &item : proxyCases()) {
        writeProxySettings(root, item.settings);
        // Type 0 stands for an account without deduplication and type 2 for a deduplicating one;
        // the proxy option has to be the same for both.
        for (int accountType : {0, 2}) {
            KavoraPeriodicCleanup::Account account;
            account.user = QStringLiteral("alice");
            account.accountType = accountType;
            const QStringList deletion = KavoraPeriodicCleanup::toolArguments(account, login, QStringLiteral("/tmp/File_0.txt"));
            // The position check that follows relies on the option being found: for an absent one
            // indexOf gives -1, and -1 + 1 = 0 would be compared with the port's index.
            EXPECT_EQ(proxyOptions(deletion), QStringList{item.expected}) << item.name << " delete, type " << accountType;
            // The proxy goes between the list and the port, as the tool expects.
            EXPECT_EQ(deletion.indexOf(item.expected) + 1, deletion.indexOf(QStringLiteral("--port=443")))
                << item.name << " delete, type " << accountType;
        }
        for (bool dedup : {false, true}) {
            const ArchiveCleanupDBRecreateController recreate(QVariantMap{{QStringLiteral("ProfileName"), QStringLiteral("alice")},
                                                                          {QStringLiteral("UserName"), QStringLiteral("alice")},
                                                                          {QStringLiteral("isDedup"), dedup},
                                                                          {QStringLiteral("MPCName"), QStringLiteral("mac")}});
            // The arguments are built without starting the tool, so the work folder named here
            // need not exist.
            const QStringList search = recreate.searchArguments(login, QStringLiteral("/tmp/RecreateDB/"));
            EXPECT_EQ(proxyOptions(search), QStringList{item.expected}) << item.name << " search, dedup " << dedup;
            EXPECT_TRUE(search.contains(QStringLiteral("--search"))) << item.name;
        }
    }
}

// The password goes to the delete run only with the account's key list;
// without it an account without deduplication loses the encode option too,
// a deduplicating account keeps its own.
TEST(CleanupToolOptions, TheKeyListDecidesThePasswordAndEncodeOptions)
{
    TempRoot root;
    const QVariantMap login{{QStringLiteral("serverName"), QStringLiteral("storage.test")},
                            {QStringLiteral("EPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                            {QStringLiteral("EncType"), QStringLiteral("DEFAULT")}};
    struct Case
    {
        int accountType;
        bool keyList;
        bool password;
        bool encode;
    };
    // Rows read type, key list, password, encode. The password follows the key list for both
    // types; the types part only without a list, where {0, false, false, false} loses the encode
    // option and {2, false, false, true} keeps it.
    const QList<Case> cases = {{0, true, true, true}, {0, false, false, false}, {2, true, true, true}, {2, false, false, true}};
    for (const Case &c : cases) {
        const QString keyList = TRUtility::keyListPathForUser(QStringLiteral("alice"));
        // Rows with and without a list alternate under one root, so the list written for the row
        // before must be gone before this one is judged.
        QFile::remove(keyList);
        // The path helper gives a full path, while writeFile takes one relative to the root, hence
        // the conversion.
        if (c.keyList)
            root.writeFile(QDir(root.path()).relativeFilePath(keyList), "keys");
        KavoraPeriodicCleanup::Account account;
        account.user = QStringLiteral("alice");
        account.accountType = c.accountType;
        const QStringList options = KavoraPeriodicCleanup::toolArguments(account, login, QStringLiteral("/tmp/File_0.txt"));
        // The login holds this password encrypted, so finding "pw1" shows that the option carries
        // the decoded value.
        EXPECT_EQ(options.contains(QStringLiteral("--password-file=pw1")), c.password) << c.accountType << c.keyList;
        EXPECT_EQ(options.contains(QStringLiteral("--encode")), c.encode) << c.accountType << c.keyList;
        // An option that does not apply must be left out of the list altogether: an empty string
        // in it would still reach the tool as an argument of its own.
        EXPECT_FALSE(options.contains(QString())) << "no empty option";
    }
}

namespace {

// The private key goes to the delete run unless root's record of the
// account says the default key is in use; the login file in the user's home
// claims what its user writes, and is not asked.
TEST(CleanupToolOptions, RootsEncryptionRecordDecidesThePrivateKeyOption)
{
    struct Case
    {
        const char *claimed;  // "EncType" of the login file
        const char *recorded; // root's record; nullptr: none
        bool privateKey;
    };
    // The first and third rows set the login file against the record, and the record wins both
    // times: a claim of DEFAULT does not hold the key back, nor does a claim of PRIVATE bring it
    // in. With no record the key is given, as in the second row.
    const Case cases[] = {{"DEFAULT", "PRIVATE", true}, {"DEFAULT", nullptr, true}, {"PRIVATE", "DEFAULT", false},
                          {"DEFAULT", "DEFAULT", false}};
    for (const Case &c : cases) {
        // A new root for each row keeps records apart; the second row needs none, and would
        // otherwise find the PRIVATE one written for the first.
        TempRoot root;
        const QVariantMap login{{QStringLiteral("serverName"), QStringLiteral("storage.test")},
                                {QStringLiteral("EPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                                {QStringLiteral("EncType"), QString::fromLatin1(c.claimed)}};
        // An empty string returned means the record was written; other text stops the test here,
        // before options are judged against a record that is not there.
        if (c.recorded)
            ASSERT_EQ(KVDefaultKeyRecord::writeEncTypeForUser(QString::fromLatin1(c.recorded), QStringLiteral("alice")), QString());
        for (int accountType : {0, 2}) {
            KavoraPeriodicCleanup::Account account;
            account.user = QStringLiteral("alice");
            account.accountType = accountType;
            const QStringList options = KavoraPeriodicCleanup::toolArguments(account, login, QStringLiteral("/tmp/File_0.txt"));
            // Matched by its beginning alone, as the key's value is of no concern here.
            const bool keyGiven = std::any_of(options.cbegin(), options.cend(),
                                              [](const QString &option) { return option.startsWith(QLatin1String("--pvt-key=")); });
            EXPECT_EQ(keyGiven, c.privateKey) << c.claimed << " " << (c.recorded ? c.recorded : "none") << ", type " << accountType;
        }
    }
}

} // namespace
