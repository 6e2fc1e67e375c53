#include "CommonSources/Utility/TRLocalizedString.h"

#include "tests/Support/TempRoot.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Keys whose values are names of programs, folders or the product, not paths.
const QSet<QString> kNameKeys = {
    "ApplicationExecName", "ApplicationFolderName", "ApplicationFullName", "ApplicationName", "DaemonExecName",
    "DisplayDateFormat", "DisplayDateTimeFormat", "FileManagerName", "IsThinClient",
    "MonitorExecName", "NonSSLPort", "STunnelPath", "STunnelRelativePath", "SchedulerSTunnelName",
    "SchedulerSTunnelPath", "SchedulerSTunnelRelativePath", "ReleaseDate", "SupportMailAddress", "StringEncodePrefix",
};

QHash<QString, QString> rawResource()
{
    QString error;
    const auto table = TRLocalizedStringResource::read(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return table;
}

} // namespace

TEST(TRLocalizedString, NullKeyGivesEmptyTextAndUnknownKeyGivesItself)
{
    EXPECT_TRUE(TRLocalizedString(QString()).isEmpty());
    EXPECT_FALSE(TRLocalizedString(QString()).isNull());
    EXPECT_EQ(TRLocalizedString("NoSuchKeyInTheResource"), "NoSuchKeyInTheResource");
    EXPECT_EQ(TRLocalizedString(""), "");
}

TEST(TRLocalizedString, NamesStayAsTheyAre)
{
    TempRoot root;
    EXPECT_EQ(TRLocalizedString("ApplicationName"), "Kavora");
    EXPECT_EQ(TRLocalizedString("ApplicationFullName"), "Kavora");
    EXPECT_EQ(TRLocalizedString("ApplicationFolderName"), "kavora");
}

TEST(TRLocalizedString, AbsolutePathsGoBelowTheRootAtEveryLookUp)
{
    {
        TempRoot root;
        EXPECT_EQ(TRLocalizedString("DaemonTraceFilePath"), root.path() + "/var/log/kavora/DaemonTrace.log");
        EXPECT_EQ(TRLocalizedString("ApplicationRootFolderPath"), root.path() + "/var/lib/kavora");
    }
    TempRoot other;
    EXPECT_EQ(TRLocalizedString("ApplicationRootFolderPath"), other.path() + "/var/lib/kavora");
}

TEST(TRLocalizedString, HomeTemplatesAndHomeFragmentsAreNotRooted)
{
    TempRoot root;
    EXPECT_EQ(TRLocalizedString("LastUserLoginDetailsFilePath"), "%@/.local/share/kavora/LastUserLoginDetails.plist");
    EXPECT_EQ(TRLocalizedString("ApplicationSupportFolderPath"), "/.local/share/kavora");
    // Home folder + fragment + the login-details name is the login-details file.
    const QString home = root.path() + "/home/alice";
    const QString byFragment = home + TRLocalizedString("ApplicationSupportFolderPath") + "/"
                               + QFileInfo(TRLocalizedString("LastUserLoginDetailsFilePath")).fileName();
    EXPECT_EQ(byFragment, TRLocalizedPath("LastUserLoginDetailsFilePath", {home}));
}

// Every key resolves to a Linux path below the root prefix: absolute values
// directly, templates that start with a home folder or a volume once that
// folder (itself below the root) is filled in. Names, switches and addresses are the
// exceptions.
TEST(TRLocalizedString, EveryKeyResolvesBelowTheRoot)
{
    TempRoot root;
    const QString home = root.path() + "/home/alice";
    const auto table = rawResource();
    ASSERT_GT(table.size(), 150);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QString &key = it.key();
        SCOPED_TRACE(key.toStdString());
        if (kNameKeys.contains(key)) {
            EXPECT_FALSE(it.value().contains('/'));
            EXPECT_EQ(TRLocalizedString(key), it.value());
            continue;
        }
        const QString value = TRLocalizedString(key);
        if (it.value().startsWith("http://") || it.value().startsWith("https://")) {
            // An address template of a device or service, not a file.
            EXPECT_EQ(value, it.value());
            continue;
        }
        if (TRLocalizedStringResource::isHomeRelativeKey(key)) {
            EXPECT_TRUE((home + value).startsWith(home + "/"));
        } else if (it.value().startsWith("%@/")) {
            EXPECT_EQ(value, it.value());
            EXPECT_TRUE(TRFormatTemplate(value, {home}).startsWith(home + "/"));
        } else {
            ASSERT_TRUE(it.value().startsWith('/'));
            EXPECT_TRUE(value.startsWith(root.path() + "/")) << value.toStdString();
        }
        EXPECT_FALSE(it.value().contains("/Library")) << "macOS location left in the resource";
        EXPECT_FALSE(it.value().contains("/Users/"));
    }
}

TEST(TRLocalizedString, BuiltInResourceIsSortedByKey)
{
    QFile file(TRLocalizedStringResource::resourceFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList keys;
    const QRegularExpression keyLine("<key>([^<]*)</key>");
    for (auto match = keyLine.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();)
        keys << match.next().captured(1);
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    EXPECT_EQ(keys.size(), rawResource().size());
}

TEST(TRLocalizedStringResource, OverrideFolderIsReadWhenItHoldsTheResource)
{
    TempRoot root;
    const QByteArray previous = qgetenv("KAVORA_RESOURCES_DIR");
    root.writeFile("res/Localizable.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                   "<key>OnlyHere</key><string>/x/y</string><key>Number</key><integer>3</integer>"
                   "</dict></plist>");
    qputenv("KAVORA_RESOURCES_DIR", root.filePath("res").toUtf8());
    auto table = TRLocalizedStringResource::read();
    EXPECT_EQ(table.value("OnlyHere"), "/x/y");
    EXPECT_FALSE(table.contains("Number"));
    EXPECT_EQ(table.size(), 1);

    qputenv("KAVORA_RESOURCES_DIR", root.filePath("empty").toUtf8());
    EXPECT_TRUE(TRLocalizedStringResource::resourceFilePath().startsWith(":/"));
    EXPECT_EQ(TRLocalizedStringResource::read().value("ApplicationName"), "Kavora");
    qputenv("KAVORA_RESOURCES_DIR", previous);
}

TEST(TRLocalizedStringResource, CorruptOverrideGivesAnErrorAndNoEntries)
{
    TempRoot root;
    const QByteArray previous = qgetenv("KAVORA_RESOURCES_DIR");
    root.writeFile("res/Localizable.plist", "<plist><dict><key>broken");
    qputenv("KAVORA_RESOURCES_DIR", root.filePath("res").toUtf8());
    QString error;
    EXPECT_TRUE(TRLocalizedStringResource::read(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    qputenv("KAVORA_RESOURCES_DIR", previous);
}

TEST(TRFormatTemplate, FillsPlaceholdersInOrder)
{
    struct Case
    {
        QString pattern;
        QStringList arguments;
        QString expected;
    };
    const QList<Case> cases = {
        {"%@/a/%@/b", {"/h", "u"}, "/h/a/u/b"},
        {"/a/%@", {"u", "surplus"}, "/a/u"},
        {"/a/%@/%@", {"u"}, "/a/u/%@"},
        {"%@/a/%@", {"/h", "%@"}, "/h/a/%@"},
        {"%@_%@", {"%@", "%@"}, "%@_%@"},
        {"/a/%@/p_%@", {"u", "%ld"}, "/a/u/p_%ld"},
        {"no placeholder", {"x"}, "no placeholder"},
        {"100%@%", {"x"}, "100x%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TRFormatTemplate(c.pattern, c.arguments), c.expected) << c.pattern.toStdString();
}

// The account's place in a path of root's state folder takes no name the
// account-name rule refuses, whichever door the name came through: such a
// path leads below a device file, where nothing exists or can be made (not
// even the folders a caller joins on), and is traced. Every other
// placeholder, and every path outside the state folder, is filled as it is.
TEST(TRFormatTemplate, AnAccountsPlaceInRootsStateFolderTakesNoNameOfRoots)
{
    TempRoot root;
    const QString state = root.path() + "/var/lib/kavora";
    ASSERT_TRUE(QDir().mkpath(state + "/LDB"));
    ASSERT_TRUE(QDir().mkpath(state + "/Settings"));
    const QString home = root.path() + "/home/ann";
    struct Case
    {
        const char *key;
        QStringList arguments;
        QString expected; // empty: refused
    };
    const QList<Case> cases = {
        // Accounts' places, filled.
        {"RootUserFolder", {"acc"}, state + "/acc"},
        {"RootUserFolder", {"First.Last+b@Example.COM"}, state + "/First.Last+b@Example.COM"},
        {"DeviceInfoPath", {"acc"}, state + "/acc/DeviceInfo.plist"},
        {"LDBFolder", {"acc"}, state + "/LDB/acc"},
        {"LDB_NEW_DEDUP", {"acc"}, state + "/DedupDB/acc"},
        {"LDB_NEW_Folder", {home, "acc"}, state + "/LDB_NEW" + home + "/acc"},
        // A placeholder kept for a later fill stays one.
        {"DeviceInfoPath", {"%@"}, state + "/%@/DeviceInfo.plist"},
        // Only the account's place is the account's: a later name is not.
        {"macInfoPath", {"acc", "Settings"}, state + "/acc/TrustInfo/Settings"},
        // Root's records kept per home folder take the home, cleaned as the
        // password database may give it with a trailing or doubled slash.
        {"BackupsetSizeFlagPath", {home}, state + "/" + home + "/BackupsetSizeFlag.plist"},
        {"LocalBackupsetSizeFlagPath", {home + "/"}, state + "/" + home + "/LocalBackupsetSizeFlag.plist"},
        {"LocalBackupsetSizeFlagPath", {root.path() + "/home//ann"}, state + "/" + home + "/LocalBackupsetSizeFlag.plist"},
        // A user's own tree is not root's state folder.
        {"UserFolder", {home, "LDB"}, home + "/.local/share/kavora/LDB"},
        // Root's own names, in any spelling, and no name or more than one
        // segment, refused.
        {"RootUserFolder", {"LDB"}, {}},
        {"RootUserFolder", {"settings"}, {}},
        {"RootUserFolder", {""}, {}},
        {"RootUserFolder", {".."}, {}},
        {"DeviceInfoPath", {"../../../etc"}, {}},
        {"LDBFolder", {"Listing"}, {}},
        {"LDB_NEW_DEDUP", {"ChannelAccounts.plist"}, {}},
        {"LDB_NEW_Folder", {home, "SearchMerge"}, {}},
        {"macInfoPath", {"DedupDB", "../../../../../../../../etc/shadow"}, {}},
        // ... and a folder that climbs, or is cut by a NUL, or begins with
        // one of root's names: in the account's place that is root's own.
        {"BackupsetSizeFlagPath", {"/"}, {}},
        {"BackupsetSizeFlagPath", {"/home/../../etc"}, {}},
        {"BackupsetSizeFlagPath", {"/home/./ann"}, {}},
        {"BackupsetSizeFlagPath", {QString("/home/ann") + QChar(0) + "x"}, {}},
        {"RootUserFolder", {"/LDB"}, {}},
        {"RootUserFolder", {"/.KeptAside"}, {}},
        {"RootUserFolder", {"/ChannelAccounts.plist"}, {}},
        {"DeviceInfoPath", {"/Settings"}, {}},
        {"LDBFolder", {"/Listing/x"}, {}},
        {"LocalBackupsetSizeFlagPath", {"//ldb/"}, {}},
    };
    const QString traceFile = TRLocalizedString("DaemonTraceFilePath");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(traceFile).path()));
    for (const Case &c : cases) {
        const QString path = TRLocalizedPath(c.key, c.arguments);
        const std::string label = std::string(c.key) + " " + c.arguments.join(',').toStdString() + ": " + path.toStdString();
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(path, c.expected) << label;
            continue;
        }
        EXPECT_TRUE(path.startsWith("/dev/null/")) << label;
        // Cleaned, it stays there (no argument's ".." goes with it), and
        // nothing can be made or found there.
        EXPECT_TRUE(QDir::cleanPath(path).startsWith("/dev/null/")) << label;
        EXPECT_FALSE(QDir().mkpath(path + "/Classic")) << label;
        EXPECT_FALSE(QFileInfo::exists(path)) << label;
        for (const QString &argument : c.arguments)
            if (argument.size() > 2)
                EXPECT_FALSE(path.contains(argument)) << label;
    }
    EXPECT_EQ(QDir(state + "/LDB").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(state + "/Settings").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QFile trace(traceFile);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << traceFile.toStdString();
    const QString lines = QString::fromUtf8(trace.readAll());
    EXPECT_TRUE(lines.contains("Refused a path of the state folder: the account name \"LDB\" is also the name of the daemon's own \"LDB\""))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains("in an account's place begins in the daemon's own place: the account name \"LDB\""))
        << lines.toStdString();
    // The empty account is nobody signed in yet: refused without a word.
    EXPECT_FALSE(lines.contains("the account name \"\"")) << lines.toStdString();
}

// Her sign-in file is read again on every tick of its readers: a refused
// name is traced once, on one line with its control characters shown, and
// clipped, so that her file neither fills root's trace nor forges its lines.
TEST(TRFormatTemplate, ARefusedNameIsTracedOnceOnOneLine)
{
    TempRoot root;
    const QString traceFile = TRLocalizedString("DaemonTraceFilePath");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(traceFile).path()));
    const QString forged = QStringLiteral("x\n2026-12-31 Forged line/") + QString(500, QLatin1Char('y'));
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_TRUE(TRLocalizedPath("RootUserFolder", {"LDB_NEW"}).startsWith("/dev/null/"));
        EXPECT_TRUE(TRLocalizedPath("DeviceInfoPath", {"LDB_NEW"}).startsWith("/dev/null/"));
        EXPECT_TRUE(TRLocalizedPath("DeviceInfoPath", {""}).startsWith("/dev/null/"));
        EXPECT_TRUE(TRLocalizedPath("RootUserFolder", {forged}).startsWith("/dev/null/"));
    }
    QFile trace(traceFile);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << traceFile.toStdString();
    const QStringList lines = QString::fromUtf8(trace.readAll()).split(QLatin1Char('\n'));
    const auto count = [&](const QString &text) {
        return std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(text); });
    };
    EXPECT_EQ(count("the account name \"LDB_NEW\""), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(count("the account name \"\""), 0) << lines.join('\n').toStdString();
    EXPECT_EQ(count("Forged line"), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(count("x\\u000a2026-12-31 Forged line"), 1) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.filter("Forged line").value(0).startsWith("2026-12-31 Forged"));
    EXPECT_EQ(count(QString(100, QLatin1Char('y'))), 0) << "the name is clipped";
}

// A chosen language gives its texts; paths, names and texts its table lacks
// stay as the resource has them, and English or no language gives the
// resource's own. Every language table holds texts only, never a key the
// resource uses for a path.
TEST(TRLocalizedString, ALanguageTranslatesItsTextsAndNothingElse)
{
    TempRoot root;
    struct Case
    {
        const char *code;
        const char *save;
    };
    for (const Case &c : {Case{"fr", "Enregistrer"}, Case{"de", "Speichern"}, Case{"es", "Guardar"}, Case{"en", "Save"}, Case{"", "Save"},
                          Case{"xx", "Save"}}) {
        SCOPED_TRACE(c.code);
        TRLocalizedStringResource::setLanguage(QLatin1String(c.code));
        EXPECT_EQ(TRLocalizedStringResource::language(), QLatin1String(c.code));
        EXPECT_EQ(TRLocalizedString("Save"), QLatin1String(c.save));
        EXPECT_EQ(TRLocalizedString("ApplicationName"), "Kavora");
        EXPECT_EQ(TRLocalizedString("DaemonTraceFilePath"), root.path() + "/var/log/kavora/DaemonTrace.log");
        EXPECT_EQ(TRLocalizedString("NoSuchKeyInTheResource"), "NoSuchKeyInTheResource");
    }
    TRLocalizedStringResource::setLanguage(QString());
    QHash<QString, QString> paths;
    const QHash<QString, QString> resource = rawResource();
    for (auto it = resource.cbegin(); it != resource.cend(); ++it)
        if (it.value().contains(QLatin1Char('/')))
            paths.insert(it.key(), TRLocalizedString(it.key()));
    ASSERT_FALSE(paths.isEmpty());
    for (const char *code : {"fr", "de", "es"}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(QFile::exists(QStringLiteral(":/kavora/Localizable.%1.plist").arg(QLatin1String(code))));
        TRLocalizedStringResource::setLanguage(QLatin1String(code));
        for (auto it = paths.cbegin(); it != paths.cend(); ++it)
            EXPECT_EQ(TRLocalizedString(it.key()), it.value()) << qPrintable(it.key());
    }
    TRLocalizedStringResource::setLanguage(QString());
}

// A key written twice in a language table keeps only one of its texts, and
// which one depends on the reader: every key stands once.
TEST(TRLocalizedStringResource, EveryLanguageTableNamesEachKeyOnce)
{
    const QRegularExpression keyLine("<key>([^<]*)</key>");
    for (const char *code : {"fr", "de", "es"}) {
        SCOPED_TRACE(code);
        QFile file(QStringLiteral(":/kavora/Localizable.%1.plist").arg(QLatin1String(code)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QSet<QString> seen;
        for (auto match = keyLine.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();) {
            const QString key = match.next().captured(1);
            EXPECT_FALSE(seen.contains(key)) << qPrintable(key);
            seen.insert(key);
        }
        EXPECT_GT(seen.size(), 100);
    }
}

// The administrator's /etc/kavora/Overrides.plist (below the root) over the
// shipped resource: a text entry there wins; a file that is damaged, no
// dictionary, or writable by others is reported and changes nothing.
TEST(TRLocalizedStringResource, AdministratorOverridesWinUnlessTheFileIsUnfit)
{
    const QByteArray good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                            "<key>TCPPortFile</key><string>/srv/kavora/port</string>"
                            "<key>AddedHere</key><string>yes</string><key>Count</key><integer>4</integer>"
                            "</dict></plist>";
    struct Case
    {
        const char *name;
        QByteArray contents;
        QFileDevice::Permissions mode;
        bool wins;
        const char *reason;
    };
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther;
    const Case cases[] = {
        {"an override wins", good, ownerOnly, true, ""},
        {"a damaged file", "<plist><dict><key>TCPPortFile</key><string>/srv", ownerOnly, false, "Overrides.plist"},
        {"an array instead of a dictionary", "<plist version=\"1.0\"><array><string>x</string></array></plist>", ownerOnly,
         false, "no dictionary"},
        {"a file others may write", good, ownerOnly | QFileDevice::WriteOther, false, "others than root"},
    };
    const QString shipped = TRLocalizedStringResource::read().value("TCPPortFile");
    ASSERT_FALSE(shipped.isEmpty());
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        TempRoot root;
        root.writeFile("etc/kavora/Overrides.plist", test.contents);
        ASSERT_TRUE(QFile::setPermissions(root.filePath("etc/kavora/Overrides.plist"), test.mode));
        QString error;
        const auto table = TRLocalizedStringResource::effectiveTable(&error);
        EXPECT_EQ(table.value("TCPPortFile"), test.wins ? QString("/srv/kavora/port") : shipped);
        EXPECT_EQ(table.contains("AddedHere"), test.wins);
        EXPECT_FALSE(table.contains("Count"));
        EXPECT_EQ(table.value("ApplicationName"), "Kavora");
        if (test.wins)
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        else
            EXPECT_TRUE(error.contains(test.reason)) << error.toStdString();
    }
    TempRoot none;
    QString error;
    EXPECT_EQ(TRLocalizedStringResource::effectiveTable(&error).value("TCPPortFile"), shipped);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}
