/*
 * Checks which paths the exclusion rules leave out of a backup and how the shell patterns behind
 * partial names match. The fixture writes an account's settings below a temporary home and then
 * loads the rules from them; each test asks about paths and compares the answers. Many of these
 * paths do not exist and are judged by their text, while tests about folders and links create them
 * first. The closing tests try the pattern class on its own and then hold the daemon's rules
 * against the shared ones used for uploads.
 */
#include "CommonSources/Utility/ShellPattern.h"
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"
#include "CommonSources/StovaLib/StovaExclusionRules.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kExcludeAccount = QStringLiteral("acct1");

struct PathCase
{
    QString path;
    bool excluded;
};

class ExcludeTest : public ::testing::Test
{
protected:
    // Only the user is set up here. The rules stay unloaded until a test calls load() or
    // loadRules(), because the settings have to be on disk first.
    void SetUp() override { user = installTestUser(root); }

    // Writes the account's settings (nothing when null) and loads the rules.
    void load(const QVariantMap &settings)
    {
        // An empty map still writes an entry for the account, with no keys in it. Calling
        // loadRules() directly writes no settings at all.
        const QString file = user.home + QStringLiteral("/.config/kavora/Kavora.plist");
        QDir().mkpath(QFileInfo(file).path());
        PropertyList::writeFile(file, QVariantMap{{kExcludeAccount, settings}});
        loadRules();
    }
    void loadRules()
    {
        // The names come first because they decide whose settings are read. The same object is
        // loaded again in the tests that loop, so each load has to replace the rules of the one
        // before.
        rules.setUserName(kExcludeAccount);
        rules.setProfileName(user.name);
        rules.initializeExcludeDictionary();
    }
    void expectCases(const QList<PathCase> &cases)
    {
        for (const PathCase &c : cases)
            EXPECT_EQ(rules.isPathExcluded(c.path), c.excluded) << c.path.toStdString();
    }
    QString home(const QString &relative) const { return user.home + QLatin1Char('/') + relative; }

    TempRoot root;
    TestUser user;
    KavoraOperationFileExcludeController rules;
};

// Builds settings with one kind of rule, each path mapped to the same flag. A false flag switches
// an entry off, which is not the same as leaving it out: it can cancel a built-in rule.
QVariantMap rulesOf(const QString &key, const QStringList &paths, bool flag = true)
{
    QVariantMap rules;
    for (const QString &path : paths)
        rules.insert(path, flag);
    return {{key, rules}};
}

TEST_F(ExcludeTest, WithoutSettingsHiddenItemsBuiltInNamesAndSystemFoldersAreLeftOut)
{
    loadRules();
    // Built-in names match whatever their case, as Old.PREVIOUS shows, while system folders match
    // whole components: /var/log does not cover /var/logbook.
    expectCases({
        {home(QStringLiteral(".hidden/a.txt")), true},
        {home(QStringLiteral(".cache/thumb.png")), true},
        {QStringLiteral("/var/log/syslog"), true},
        {QStringLiteral("/var/cache/apt/x.deb"), true},
        {QStringLiteral("/srv/Old.PREVIOUS/a"), true},
        {QStringLiteral("/srv/zozor-overi.txt"), true},
        {QStringLiteral("/srv/normal.txt"), false},
        {QStringLiteral("/var/logbook/x"), false},
    });
    EXPECT_TRUE(rules.EnableExcludeHiddenFiles());
    EXPECT_FALSE(rules.allExcludeCount());
    // Asking about a path also counts it when it is left out, so the total equals the six true
    // cases above. An extra query in this test would change it.
    EXPECT_EQ(rules.totalFilesExcluded(), 6u);
    // The interactive backup folder of the account is made as the rules load.
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("var/lib/kavora/acct1/InteractiveBackup"))).isDir());
}

TEST_F(ExcludeTest, BuiltInProfileFoldersApplyWhenHiddenItemsAreKept)
{
    QDir().mkpath(home(QStringLiteral(".cache")));
    QDir().mkpath(home(QStringLiteral(".local/share/Trash")));
    // With the hidden filter off, a path is left out only if a built-in folder covers it. That is
    // why .hidden passes and .cache does not, and .cachedir shows that a common beginning is not
    // enough.
    load({{QStringLiteral("enableExcludeHiddenFilesKey"), false}});
    expectCases({
        {home(QStringLiteral(".cache/thumb.png")), true},
        {home(QStringLiteral(".local/share/Trash/files/x")), true},
        {home(QStringLiteral(".hidden/a.txt")), false},
        {home(QStringLiteral(".cachedir/a.txt")), false},
    });
}

TEST_F(ExcludeTest, ANoneSwitchedOnSettingExcludesNothingAtAll)
{
    // The boolean false and the text NO both mean off. With settings present but nothing switched
    // on, even the hidden filter and the system folders stop working, unlike the case without
    // settings.
    load({{QStringLiteral("Partial File Exclusion"),
           QVariantMap{{QStringLiteral(".previous"), false}, {QStringLiteral("Zozor-Overi"), QStringLiteral("NO")}}},
          {QStringLiteral("User specified Exclusion"), QVariantMap{{QStringLiteral("/srv/off"), false}}}});
    EXPECT_TRUE(rules.allExcludeCount());
    expectCases({
        {home(QStringLiteral(".hidden/a.txt")), false},
        {QStringLiteral("/var/log/syslog"), false},
        {QStringLiteral("/srv/x.previous"), false},
        {QStringLiteral("/srv/off"), false},
    });
    EXPECT_EQ(rules.totalFilesExcluded(), 0u);
}

TEST_F(ExcludeTest, PartialNamesMatchAnywhereInThePathIgnoringCase)
{
    // The underscore stands for itself, so my_file does not match myXfile. The accented name
    // contains a slash and matches across two components: /q/ÉTÉ/été holds it once case is
    // ignored.
    load(rulesOf(QStringLiteral("Partial File Exclusion"),
                 {QStringLiteral("report"), QStringLiteral("a?c"), QStringLiteral("my_file"), QStringLiteral("  "),
                  QStringLiteral("ÉTÉ/ÉT")}));
    expectCases({
        {QStringLiteral("/q/Documents/Old Reports/x.txt"), true},
        {QStringLiteral("/q/REPORT"), true},
        {QStringLiteral("/q/x/abc"), true},
        {QStringLiteral("/q/a/b/c"), true},
        {QStringLiteral("/q/x/cb"), false},
        {QStringLiteral("/q/my_file.txt"), true},
        {QStringLiteral("/q/myXfile.txt"), false},
        // Paths beyond ASCII are folded whole, letters of any script alike.
        {QStringLiteral("/q/Été/Rapport-REPORT"), true},
        {QStringLiteral("/q/ÉTÉ/été"), true},
        {QStringLiteral("/q/Sommer/ÄÖÜ"), false},
        {QStringLiteral("/q/Ünï/xAbC"), true},
    });
    // The blank name makes no pattern (it would leave out everything).
    EXPECT_EQ(rules.userPartialFilenameDictEscaped().size(), 6);
}

// The folder rules are worked out once as the rules load; whether a rule
// names a folder is still looked up on disk when first needed, and every
// later path is judged alike.
TEST_F(ExcludeTest, FolderRulesJudgeEveryPathAlikeAfterTheFirst)
{
    QDir().mkpath(home(QStringLiteral("Music")));
    load(rulesOf(QStringLiteral("User specified Exclusion"),
                 {home(QStringLiteral("Music")), home(QStringLiteral("Notes.txt")), home(QStringLiteral("Films")),
                  home(QStringLiteral("Films/old.txt"))}));
    // Films appears on disk only after the rules are loaded. Had the lookup been made during the
    // load, Films would have counted as no folder and clip.mp4 would not be left out.
    QDir().mkpath(home(QStringLiteral("Films")));
    const QList<PathCase> cases = {
        {home(QStringLiteral("Music/a.mp3")), true},
        {home(QStringLiteral("Music/sub/b.mp3")), true},
        {home(QStringLiteral("MusicBox/a.mp3")), false},
        {home(QStringLiteral("Notes.txt")), true},
        // A rule for what is not a folder stands for its folder only when
        // that folder is a rule itself.
        {home(QStringLiteral("Notes.txt/x")), false},
        {home(QStringLiteral("other.txt")), false},
        {home(QStringLiteral("Films/clip.mp4")), true},
        {home(QStringLiteral("Films/old.txt/x")), true},
    };
    // The first round makes the rules look at the disk and the second asks again when that is
    // already done. Both must give the same answers, through either method.
    for (int round = 0; round < 2; ++round) {
        for (const PathCase &c : cases) {
            EXPECT_EQ(rules.isWalkedEntryExcluded(c.path, false), c.excluded) << round << c.path.toStdString();
            EXPECT_EQ(rules.shouldExcludeUserFile(c.path), c.excluded) << round << c.path.toStdString();
        }
    }
}

TEST_F(ExcludeTest, UserFoldersCoverTheirContentsAtComponentBoundaries)
{
    QDir().mkpath(home(QStringLiteral("Music")));
    // Film is written with a slash at its end and still covers its contents once the folder
    // exists. Gone is never created, so its rule stays limited to the path itself.
    load(rulesOf(QStringLiteral("User specified Exclusion"),
                 {home(QStringLiteral("Music")), home(QStringLiteral("Gone")), home(QStringLiteral("Film/"))}));
    QDir().mkpath(home(QStringLiteral("Film")));
    expectCases({
        {home(QStringLiteral("Music")), true},
        {home(QStringLiteral("Music/a.mp3")), true},
        {home(QStringLiteral("Music2/a.mp3")), false},
        {home(QStringLiteral("Film/clip.mp4")), true},
        // A rule for a folder that is not on disk covers only its own path.
        {home(QStringLiteral("Gone")), true},
        {home(QStringLiteral("Gone/a.mp3")), false},
    });
}

TEST_F(ExcludeTest, DefaultFoldersMatchWholeComponentsAndSpareVolumes)
{
    // /media is left out as a folder, yet a disk mounted below it is spared. The slash at the end
    // of /srv/ changes nothing: /srv/a is covered and /srvx/a is not.
    load(rulesOf(QStringLiteral("Default Exclusion"),
                 {QStringLiteral("/opt/Doc"), QStringLiteral("/media"), QStringLiteral("/srv/")}));
    expectCases({
        {QStringLiteral("/opt/Doc"), true},
        {QStringLiteral("/opt/Doc/a.txt"), true},
        {QStringLiteral("/opt/Documents2/a.txt"), false},
        {QStringLiteral("/opt/Doc2"), false},
        {QStringLiteral("/media"), true},
        {QStringLiteral("/media/"), true},
        {QStringLiteral("/media/alice/Disk/file"), false},
        {QStringLiteral("/srv/a"), true},
        {QStringLiteral("/srvx/a"), false},
    });
}

TEST_F(ExcludeTest, TheRootAsDefaultFolderCoversAllButVolumes)
{
    // As a default folder the root spares what lies under /media, /run/media and /mnt. The same
    // rule given by the user covers volumes too, as the test of root rules shows.
    load(rulesOf(QStringLiteral("Default Exclusion"), {QStringLiteral("/")}));
    expectCases({
        {QStringLiteral("/usr/bin/x"), true},
        {home(QStringLiteral("a.txt")), true},
        {QStringLiteral("/media/alice/Disk/f"), false},
        {QStringLiteral("/run/media/alice/Disk/f"), false},
        {QStringLiteral("/mnt/backup/f"), false},
    });
}

TEST_F(ExcludeTest, AUserEntryWithAFalseFlagSwitchesABuiltInProfileFolderOff)
{
    // The hidden filter must be off here, or .cache would be left out for its leading dot and the
    // false flag would prove nothing.
    QVariantMap settings = rulesOf(QStringLiteral("User specified Exclusion"), {home(QStringLiteral(".cache"))}, false);
    settings.insert(QStringLiteral("enableExcludeHiddenFilesKey"), false);
    load(settings);
    expectCases({
        {home(QStringLiteral(".cache/a.png")), false},
        {QStringLiteral("/var/log/syslog"), true},
    });
    EXPECT_EQ(rules.profileUserDefaultDict().size(), 7);
    // An entry with a false flag makes no rule of the user's own. It only cancels the built-in
    // one, and the system folders keep working.
    EXPECT_TRUE(rules.userDict().isEmpty());
}

TEST_F(ExcludeTest, LinksAndSocketsAreLeftOutExceptInBackupDatabaseFolders)
{
    load({{QStringLiteral("enableExcludeHiddenFilesKey"), false}});
    const QString target = makeFile(home(QStringLiteral("target.txt")));
    // The link points to a file that is itself kept, so the link is left out for being a link and
    // not because of its target.
    ASSERT_TRUE(QFile::link(target, home(QStringLiteral("link"))));
    QDir().mkpath(home(QStringLiteral("Backups.backupdb")));
    ASSERT_TRUE(QFile::link(target, home(QStringLiteral("Backups.backupdb/link"))));
    // The same link is kept inside Backups.backupdb. A carriage return leaves a path out wherever
    // it stands, in the last component or in a folder above it.
    expectCases({
        {target, false},
        {home(QStringLiteral("link")), true},
        {home(QStringLiteral("Backups.backupdb/link")), false},
        {QStringLiteral("/srv/Icon\r"), true},
        {QStringLiteral("/srv/a\rb/c.txt"), true},
    });
}

TEST_F(ExcludeTest, ARootRuleExcludesEverything)
{
    // Either key in the user's list empties every backup set, mounted volumes included.
    for (const QString &key : {QStringLiteral("/"), QStringLiteral("*")}) {
        load(rulesOf(QStringLiteral("User specified Exclusion"), {key}));
        EXPECT_TRUE(rules.hasRootStarInExcludeList()) << key.toStdString();
        expectCases({{QStringLiteral("/media/alice/Disk/f"), true}, {QStringLiteral("/srv/a"), true}});
        EXPECT_TRUE(rules.getBackupSetAfterFiltration({QStringLiteral("/a"), QStringLiteral("/b")}).isEmpty());
    }
    // As a partial name, *.* has the same effect as the root rule.
    load(rulesOf(QStringLiteral("Partial File Exclusion"), {QStringLiteral("*.*")}));
    EXPECT_TRUE(rules.hasRootStarInExcludeList());
}

TEST_F(ExcludeTest, FilteringASetKeepsTheFirstOfDuplicates)
{
    // An empty settings entry keeps the defaults, hidden filter included, which is why /c/.hidden
    // is dropped below.
    load({});
    const QStringList set = {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/a"),
                             QStringLiteral("/c/.hidden")};
    EXPECT_EQ(rules.getBackupSetAfterFiltration(set), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    // Four paths go in and two come out; the second /a counts as excluded just like the hidden
    // file.
    EXPECT_EQ(rules.excludedFilesCount(), 2u);
}

TEST(WildcardPatternTest, MatchesShellPatternsOverWholePaths)
{
    struct Case
    {
        const char *path;
        // Backslashes are doubled for the compiler, so "*my\\_file*" is the pattern *my\_file*, in
        // which the backslash makes the next character literal.
        const char *pattern;
        bool matches;
    };
    // Stars and question marks also match slashes and leading dots, unlike in a shell's file name
    // expansion. A bracket that is never closed is an ordinary character, a backslash at the end
    // of a pattern matches nothing, and a closing bracket placed first in a set is a member of it.
    // Case is ignored even in classes, so é is in [[:upper:]]. The last case needs a matcher that
    // does not try every split among its many stars, which would take practically forever.
    const Case cases[] = {
        {"/x/Old Reports/y", "*report*", true},
        {"/x/ÉTÉ/y", "*été*", true},
        {"/x/a/b", "/x/*", true},
        {"/x/.hidden", "/x/*", true},
        {"/x/a/b", "/x/?/b", true},
        {"/x/ab/b", "/x/?/b", false},
        {"/x/a/b", "/y/*", false},
        {"/x/my_file", "*my\\_file*", true},
        {"/x/myXfile", "*my\\_file*", false},
        {"/x/a|b", "*a\\|b*", true},
        {"/x/back\\slash", "*back\\\\slash*", true},
        {"/x/*", "/x/\\*", true},
        {"/x/y", "/x/\\*", false},
        {"/x/y\\", "/x/y\\", false},
        {"/x/b", "*[ab]", true},
        {"/x/B", "*[ab]", true},
        {"/x/c", "*[!ab]", true},
        {"/x/c", "*[^ab]", true},
        {"/x/a", "*[!ab]", false},
        {"/x/m", "*[a-z]", true},
        {"/x/M", "*[a-z]", true},
        {"/x/5", "*[a-z]", false},
        {"/x/]", "*[]a]", true},
        {"/x/]", "*[!]a]", false},
        {"/x/b", "*[!]a]", true},
        {"/x/-", "*[a-]", true},
        {"/x/7", "*[[:digit:]]", true},
        {"/x/é", "*[[:alpha:]]", true},
        {"/x/é", "*[[:upper:]]", true},
        {"/x/7", "*[[:nosuch:]]", false},
        {"/x/\\", "*[\\\\]", true},
        {"/x/[", "*[", true},
        {"/x/a[b", "*a[b*", true},
        {"/x/ab", "*a[b*", false},
        {"/x/line\nbreak", "*line*break", true},
        {"/x/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
         "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const Case &c : cases) {
        // Both strings are decoded from UTF-8 first, so é is one character to a question mark or a
        // set and not two bytes.
        EXPECT_EQ(ShellPattern(QString::fromUtf8(c.pattern)).matches(QString::fromUtf8(c.path)), c.matches)
            << c.path << " ~ " << c.pattern;
    }
}

// A partial name leaves out the same paths whoever judges them: the
// daemon's backups and the storage tool's uploads (of the application and
// of the sync engine) make it a pattern the same way and match it as a
// shell pattern, "[...]" sets included.
TEST_F(ExcludeTest, APartialNameLeavesOutTheSamePathsInEveryFilter)
{
    // The names are given as a user types them, without stars around them or escapes. a[bc]d is a
    // set, so it matches xacd but not its own spelling, whereas a[b has no closing bracket and is
    // taken literally. A typed backslash is an ordinary character, so back\slash does not match
    // backslash.
    const struct
    {
        const char *name;
        const char *path;
        bool excluded;
    } cases[] = {
        {"report", "/srv/Old Reports/y", true},
        {"*.iso", "/srv/disk.ISO", true},
        {"*.iso", "/srv/disk.img", false},
        {"draft?", "/srv/drafts/x", true},
        {"draft?", "/srv/draf", false},
        {"a[bc]d", "/srv/xacd", true},
        {"a[bc]d", "/srv/a[bc]d", false},
        {"a[bc]d", "/srv/aed", false},
        {"f[!0-9]x", "/srv/fax", true},
        {"f[!0-9]x", "/srv/f1x", false},
        {"v[[:digit:]]", "/srv/v2", true},
        {"v[[:digit:]]", "/srv/vx", false},
        {"a[b", "/srv/a[b", true},
        {"x]y", "/srv/x]y", true},
        {"my_file", "/srv/my_file", true},
        {"my_file", "/srv/myXfile", false},
        {"a|b", "/srv/a|b", true},
        {"back\\slash", "/srv/back\\slash", true},
        {"back\\slash", "/srv/backslash", false},
        {"été", "/srv/ÉTÉ/x", true},
        {" ", "/srv/anything", false},
    };
    // One object serves all cases, so setting its tables has to replace the name of the case
    // before; otherwise a case that expects false could match an older name.
    kavora::stova::StovaExclusionRules shared;
    for (const auto &c : cases) {
        // Both checks in the loop share this note, so a failure names the partial name and the
        // path it was tried on.
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.path);
        const QString name = QString::fromUtf8(c.name);
        const QString path = QString::fromUtf8(c.path);
        // The hidden filter is switched off to leave the decision to the partial name alone.
        load({{QStringLiteral("Partial File Exclusion"), QVariantMap{{name, true}}},
              {QStringLiteral("enableExcludeHiddenFilesKey"), false}});
        EXPECT_EQ(rules.isPathExcluded(path), c.excluded) << "daemon";
        // The first two tables stay empty and the third carries the partial name, so both sides
        // judge the path by the same single rule.
        shared.setExclusionTables({}, {}, QVariantMap{{name, true}});
        EXPECT_EQ(shared.shouldExcludeUserFile(path), c.excluded) << "shared";
    }
}

} // namespace
