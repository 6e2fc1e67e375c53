// What the user's exclusion lists leave out of an upload's set.
#include "CommonSources/StovaLib/StovaBackupSetFilter.h"
#include "CommonSources/StovaLib/StovaExclusionRules.h"
#include "CommonSources/StovaLib/StovaTransferSide.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kavora::stova::StovaBackupSetFilter;
using kavora::stova::StovaExclusionRules;
using kavora::stova::StovaTransferSide;

// A program's side with the user's entry of its settings and a session log.
class ListsSide : public StovaTransferSide
{
public:
    // The overrides on this side answer from plain members or drop their input, so a test sets
    // what the filter is told and later reads what the filter reported.
    QStringList accountArguments() const override { return {}; }
    QString remoteSpec(const QString &path) const override { return path; }
    void trace(const QString &line, bool) const override { traced.append(line); }
    // Returns the member as it stands at the time of the call, so a test can change the lists
    // between two runs of one filter.
    QVariantMap getExcludeUserInfo() const override { return entry; }
    bool EnableExcludeHiddenFiles() const override { return hidden; }
    // One list item is added for each call, so the size of session counts log entries and not the
    // lines of text within them.
    void logTravineSession(const QString &text) const override { session.append(text); }

    QVariantMap entry;
    bool hidden = false;
    // Mutable because trace and logTravineSession are const in the interface and still have to
    // record what they were given.
    mutable QStringList traced;
    mutable QStringList session;
};

// Builds the settings entry in the shape the rules read: three tables, each mapping a path or a
// pattern to its selected flag. The parameters share one type, so a swapped order would compile
// and quietly test the wrong list.
QVariantMap tables(const QVariantMap &defaults, const QVariantMap &users, const QVariantMap &partials)
{
    return {{StovaExclusionRules::kDefaultExclusionKey, defaults},
            {StovaExclusionRules::kUserExclusionKey, users},
            {StovaExclusionRules::kPartialExclusionKey, partials}};
}

// Runs a table of settings and paths through one filter run per row, then checks that the result,
// the list of left-out paths, the count, the flag and the session log agree with one another.
TEST(StovaBackupSetFilter, TheUsersListsLeaveOutWhatTheyName)
{
    // The Private and Docs folders really exist on disk, while note.txt is never created. The
    // user-folder row therefore names a true directory, and the user-file rows a path with nothing
    // behind it.
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Private")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Docs")));
    const QString privateFolder = home + QStringLiteral("/Private");
    const QString noteFile = home + QStringLiteral("/Docs/note.txt");
    const struct
    {
        const char *row;
        QVariantMap entry;
        bool hidden;
        // The kept list has to follow the order of paths, since comparing two QStringLists
        // compares position by position.
        QStringList paths;
        QStringList kept;
    } cases[] = {
        {"no lists: every path goes", {}, false,
         {QStringLiteral("/a.txt"), QStringLiteral("/.b"), QStringLiteral("/Volumes/x")},
         {QStringLiteral("/a.txt"), QStringLiteral("/.b"), QStringLiteral("/Volumes/x")}},
        {"no lists: a line break never goes onto a list", {}, false,
         {QStringLiteral("/a\nb.txt"), QStringLiteral("/c.txt")}, {QStringLiteral("/c.txt")}},
        {"no lists: the hidden-file switch still holds", {}, true,
         {QStringLiteral("/d/.profile"), QStringLiteral("/d/a.txt")}, {QStringLiteral("/d/a.txt")}},
        {"a default entry of the root, even unselected, leaves out everything",
         tables({{QStringLiteral("/"), false}}, {}, {}), false,
         {QStringLiteral("/a.txt"), QStringLiteral("/Volumes/Disk/b.txt")}, {}},
        {"a pattern of everything leaves out all outside the volumes, and they are asked one by one",
         tables({}, {}, {{QStringLiteral("*"), true}}), false,
         {QStringLiteral("/a.txt"), QStringLiteral("/Volumes/Disk/b.txt")}, {}},
        {"a user folder leaves out what lies in it, not a folder of a longer name",
         tables({}, {{privateFolder, true}}, {}), false,
         {privateFolder + QStringLiteral("/a.txt"), privateFolder + QStringLiteral("2/a.txt"), privateFolder},
         {privateFolder + QStringLiteral("2/a.txt")}},
        {"a user file leaves out itself alone", tables({}, {{noteFile, true}}, {}), false,
         {noteFile, home + QStringLiteral("/Docs/other.txt")}, {home + QStringLiteral("/Docs/other.txt")}},
        {"an unselected user entry leaves out nothing", tables({}, {{noteFile, false}}, {}), false,
         {noteFile}, {noteFile}},
        {"an unselected pattern leaves out nothing", tables({}, {}, {{QStringLiteral("*.iso"), false}}), false,
         {QStringLiteral("/d/disk.iso")}, {QStringLiteral("/d/disk.iso")}},
        {"a pattern matches without regard to case, anywhere in the path",
         tables({}, {}, {{QStringLiteral("*.iso"), true}, {QStringLiteral("draft?"), true}}), false,
         {QStringLiteral("/d/DISK.ISO"), QStringLiteral("/d/drafts/x.txt"), QStringLiteral("/d/plain.txt")},
         {QStringLiteral("/d/plain.txt")}},
        {"a second copy of a path is left out", tables({}, {}, {{QStringLiteral("*.iso"), true}}), false,
         {QStringLiteral("/a.txt"), QStringLiteral("/a.txt")}, {QStringLiteral("/a.txt")}},
        {"a carriage return is never backed up", tables({}, {}, {{QStringLiteral("*.iso"), true}}), false,
         {QStringLiteral("/Icon\r"), QStringLiteral("/a.txt")}, {QStringLiteral("/a.txt")}},
        {"hidden files go while the switch is off", tables({}, {}, {{QStringLiteral("*.iso"), true}}), false,
         {QStringLiteral("/d/.profile"), QStringLiteral("/d/a.txt")},
         {QStringLiteral("/d/.profile"), QStringLiteral("/d/a.txt")}},
        {"hidden files stay while the switch is on", tables({}, {}, {{QStringLiteral("*.iso"), true}}), true,
         {QStringLiteral("/d/.profile"), QStringLiteral("/.cache/x"), QStringLiteral("/d/a.txt")},
         {QStringLiteral("/d/a.txt")}},
        {"a default entry is a text prefix, never below the volumes",
         tables({{QStringLiteral("/tmp/Doc"), true}, {QStringLiteral("/Volumes"), true}, {QStringLiteral("/var"), false}}, {}, {}),
         false,
         {QStringLiteral("/tmp/Documents/x"), QStringLiteral("/Volumes"), QStringLiteral("/Volumes/Disk/x"),
          QStringLiteral("/var/x")},
         {QStringLiteral("/Volumes/Disk/x"), QStringLiteral("/var/x")}},
    };
    // Side, rules and filter are made anew for each row. The count runs on across the runs of one
    // filter, so a shared filter would break the comparison with a single row's sizes.
    for (const auto &c : cases) {
        ListsSide side;
        side.entry = c.entry;
        side.hidden = c.hidden;
        StovaExclusionRules rules;
        // The filter works on these very objects and not on copies: other tests here change
        // side.entry or read a counter in the rules after it is built. Both must therefore be
        // declared before it and outlive it.
        StovaBackupSetFilter filter(rules, side);
        const QStringList kept = filter.getBackupSetAfterFiltration(c.paths);
        EXPECT_EQ(kept, c.kept) << c.row;
        // Every path either goes or is listed as left out, and the count says how many.
        EXPECT_EQ(filter.excludedFiles().size() + kept.size(), c.paths.size()) << c.row;
        // QStringList sizes are signed and the count is compared as unsigned, hence the cast. In
        // the row with "/a.txt" given twice, two paths go in and one is kept, so the count is 1.
        EXPECT_EQ(filter.excludedFilesCount(), quint64(c.paths.size() - kept.size())) << c.row;
        EXPECT_EQ(filter.isExcludedFromBackupSet(), kept.size() < c.paths.size()) << c.row;
        // A run writes one session entry however many paths it leaves out, and none when it leaves
        // out nothing. The hidden-file row with "/d/.profile" and "/.cache/x" drops two paths and
        // still expects one entry.
        EXPECT_EQ(side.session.size(), kept.size() < c.paths.size() ? 1 : 0) << c.row;
    }
}

// Paths relative to a folder are judged where they lie; what is left out is
// named in the session log with its full path, and kept in the form given.
TEST(StovaBackupSetFilter, RelativePathsAreJudgedBelowTheirFolderAndCountedOverTheOperation)
{
    ListsSide side;
    // The user entry is a full path and the path handed in is not. "/Private/a.txt" matches only
    // once it is joined to the folder "/sync", which gives "/sync/Private/a.txt".
    side.entry = tables({}, {{QStringLiteral("/sync/Private/a.txt"), true}}, {{QStringLiteral("*.iso"), true}});
    StovaExclusionRules rules;
    StovaBackupSetFilter filter(rules, side);
    EXPECT_EQ(filter.getBackupSetAfterFiltration({QStringLiteral("/Private/a.txt"), QStringLiteral("/b.txt")},
                                                 QStringLiteral("/sync")),
              QStringList{QStringLiteral("/b.txt")});
    EXPECT_EQ(filter.excludedFiles(), QStringList{QStringLiteral("/Private/a.txt")});
    // An ASSERT and not an EXPECT, because the next line reads item 0 and must not run on an empty
    // list.
    ASSERT_EQ(side.session.size(), 1);
    EXPECT_EQ(side.session.at(0), QStringLiteral("Excluded files set form Backup:\n/sync/Private/a.txt\n"));
    // The patterns and the rules they make are traced.
    EXPECT_TRUE(side.traced.join(QLatin1Char('\n')).startsWith(QStringLiteral("Files/Folders exclusion based on full/partial name:")));

    // A second run keeps its own list of what it left out; the count goes on.
    filter.getBackupSetAfterFiltration({QStringLiteral("/c.iso")}, QStringLiteral("/sync"));
    // The first run's "/Private/a.txt" is gone from the list: excludedFiles is replaced at each
    // run, so a caller must read it before starting the next.
    EXPECT_EQ(filter.excludedFiles(), QStringList{QStringLiteral("/c.iso")});
    // One path from the first run plus "/c.iso" from the second.
    EXPECT_EQ(filter.excludedFilesCount(), 2u);
    // The lists are read again at each run: emptied, they leave out nothing.
    side.entry.clear();
    // The same path that the "*.iso" pattern dropped a moment ago now passes, with no new filter
    // or rules object in between.
    EXPECT_EQ(filter.getBackupSetAfterFiltration({QStringLiteral("/c.iso")}, QStringLiteral("/sync")),
              QStringList{QStringLiteral("/c.iso")});
    // Ends the counting over several runs; without this call the next operation would start from
    // the old total.
    filter.reset();
    EXPECT_EQ(filter.excludedFilesCount(), 0u);
    EXPECT_FALSE(filter.isExcludedFromBackupSet());
}

// Asks the rules directly, with no filter or side, so a failure here points at the rules alone.
TEST(StovaBackupSetFilter, TheRootRuleAndTheHiddenRuleOnTheirOwn)
{
    const struct
    {
        QVariantMap defaults;
        QVariantMap users;
        // Two of the rows that expect true carry an unselected entry: naming the root is enough,
        // whatever its flag says. Ordinary folders such as "/tmp" do not count as the root, even
        // when selected.
        bool rootStar;
    } cases[] = {
        {{{QStringLiteral("*.*"), false}}, {}, true},
        {{}, {{QStringLiteral("*"), true}}, true},
        {{}, {{QStringLiteral("/"), false}}, true},
        {{{QStringLiteral("/tmp"), true}}, {{QStringLiteral("/home"), true}}, false},
    };
    for (const auto &c : cases) {
        StovaExclusionRules rules;
        rules.setExclusionTables(c.defaults, c.users, {});
        EXPECT_EQ(rules.hasRootStarInExcludeList(), c.rootStar);
    }
    // New rules start with the hidden-file switch off, so the first check must come before the
    // setter.
    StovaExclusionRules rules;
    EXPECT_FALSE(rules.shouldExcludeHiddenFile(QStringLiteral("/a/.b")));
    rules.setExcludeHiddenFiles(true);
    EXPECT_TRUE(rules.shouldExcludeHiddenFile(QStringLiteral("/a/.b")));
    // A dot inside a name does not hide it; "b.c" passes where ".b" does not.
    EXPECT_FALSE(rules.shouldExcludeHiddenFile(QStringLiteral("/a/b.c")));
}

// A program's rules that look for links on disk, counting their looks.
class LinkLookingRules : public StovaExclusionRules
{
public:
    // Counts the call before it touches the disk. A link is answered at once by the short-circuit,
    // and other paths go on to the base class's lists.
    bool shouldExcludeDefaultFile(const QString &path) const override
    {
        ++looks;
        return QFileInfo(path).isSymLink() || StovaExclusionRules::shouldExcludeDefaultFile(path);
    }
    // The variant for a caller that has already checked for links. The qualified call goes
    // straight to the base class, so neither the disk check nor the counter is reached.
    bool shouldExcludeDefaultLookedFile(const QString &path) const override
    {
        return StovaExclusionRules::shouldExcludeDefaultFile(path);
    }

    mutable int looks = 0;
};

// A caller that has looked at its paths already answers the link question
// from that look: the rules look no more, and a link is left out (and
// listed) as the rules' own look would leave it out.
TEST(StovaBackupSetFilter, ACallersOwnLookStandsForTheRulesLinkCheck)
{
    QTemporaryDir dir;
    // Opening for writing creates the file, and the temporary QFile closes it again at the end of
    // the statement. The symbolic link made next then has a real target.
    ASSERT_TRUE(QFile(dir.path() + QStringLiteral("/plain.txt")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/plain.txt"), dir.path() + QStringLiteral("/link.txt")));
    const QStringList paths{QStringLiteral("/plain.txt"), QStringLiteral("/link.txt"), QStringLiteral("/disk.iso")};
    const QStringList kept{QStringLiteral("/plain.txt")};
    const QStringList leftOut{QStringLiteral("/link.txt"), QStringLiteral("/disk.iso")};
    const struct
    {
        const char *row;
        bool callerLooked;
        // Three paths give two looks because "/disk.iso" falls to the pattern first; only
        // "/plain.txt" and "/link.txt" reach the disk check.
        int rulesLooks;
    } cases[] = {
        {"the rules look at each path the lists keep", false, 2},
        {"the caller's look is handed on", true, 0},
    };
    for (const auto &c : cases) {
        ListsSide side;
        side.entry = tables({}, {}, {{QStringLiteral("*.iso"), true}});
        LinkLookingRules rules;
        StovaBackupSetFilter filter(rules, side);
        // The callback is asked with the path in the form the caller gave, "/link.txt", and not
        // with the temporary folder in front. If it received the joined path, nothing would match
        // and the link would be kept.
        const auto isLink = [](const QString &path) { return path == QLatin1String("/link.txt"); };
        const QStringList passed = c.callerLooked ? filter.getBackupSetAfterFiltration(paths, dir.path(), isLink)
                                                  : filter.getBackupSetAfterFiltration(paths, dir.path());
        EXPECT_EQ(passed, kept) << c.row;
        EXPECT_EQ(filter.excludedFiles(), leftOut) << c.row;
        EXPECT_EQ(rules.looks, c.rulesLooks) << c.row;
    }
}

} // namespace
