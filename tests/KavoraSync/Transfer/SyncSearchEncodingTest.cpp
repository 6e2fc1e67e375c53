// The search of a server folder (its hits, how its end is judged, and that
// every hit of a long output arrives), the names a listing or a search may
// hand the sync cycle, and the string encoding of secrets
// (its command file, its retries, and that nothing of it is left behind).
#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "KavoraSync/Transfer/StovaPEncodingController.h"
#include "KavoraSync/Transfer/StovaSearchController.h"
#include "KavoraSync/Transfer/SynListingController.h"
#include "tests/Support/TestFiles.h"
#include "CommonSources/Utility/urlEncode.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using kavora::sync::StovaSearchController;

namespace {

QString writeTool(const QTemporaryDir &dir, const QByteArray &body)
{
    return TestFiles::writeScript(dir.filePath(QStringLiteral("tool")), body);
}

// A tool that writes the prepared output and error (the files "out" and
// "err" of the folder) into the files the run names, keeps its arguments
// and ends with the prepared status ("exit").
QString recordingTool(const QTemporaryDir &dir)
{
    return writeTool(dir, QStringLiteral(R"(for a in "$@"; do
  case "$a" in --o=*) o="${a#--o=}";; --e=*) e="${a#--e=}";; esac
done
printf '%s\n' "$@" > '%1/args'
cat '%1/out' > "$o"; cat '%1/err' > "$e"
exit $(cat '%1/exit')
)").arg(dir.path()).toUtf8());
}

void prepareRun(const QTemporaryDir &dir, const QByteArray &output, const QByteArray &error, int exitCode)
{
    TestFiles::write(dir.filePath(QStringLiteral("out")), output);
    TestFiles::write(dir.filePath(QStringLiteral("err")), error);
    TestFiles::write(dir.filePath(QStringLiteral("exit")), QByteArray::number(exitCode));
}

// Names a hostile server may list, each with a plain one after it.
const char *const kHostileNames[] = {"/../private/", "/Photos/../../.config/autostart/x.desktop", "//etc/passwd",
                                     "side.txt", "/Photos/./a", "/Photos/bad\x1bname.jpg", "/Photos/del\x7f"};

TEST(SyncSearchHits, KeysAreTakenInOrderUpToTheFirstMissingOne)
{
    const QVariantMap whole = StovaSearchController::hitForLine(QStringLiteral(
        R"(<item fname="/Photos/a &amp; b.jpg" restype="F" size="12" file_ver="3" mod_time="2026-01-02 03:04:05" )"
        R"(thumb="0" in_trash="0" ref_id="77" />)"));
    EXPECT_EQ(whole.value("FileName").toString(), QStringLiteral("/Photos/a & b.jpg"));
    EXPECT_EQ(whole.value("VersionInfo").toString(), QStringLiteral("3"));
    EXPECT_EQ(whole.value("FileSize").toString(), QStringLiteral("12"));
    EXPECT_EQ(whole.value("FileModificationDate").toString(), QStringLiteral("2026-01-02 03:04:05"));
    EXPECT_EQ(whole.value("ref_id").toString(), QStringLiteral("77"));
    EXPECT_EQ(whole.value("FileType").toString(), QStringLiteral("F"));
    EXPECT_EQ(whole.size(), 8);

    const QVariantMap noThumb = StovaSearchController::hitForLine(QStringLiteral(
        R"(<item fname="/x" size="1" file_ver="1" mod_time="t" in_trash="0" ref_id="9" />)"));
    EXPECT_EQ(QStringList(noThumb.keyBegin(), noThumb.keyEnd()),
              (QStringList{"FileModificationDate", "FileName", "FileSize", "VersionInfo"}));

    for (const char *line : {R"(<item size="1" file_ver="1" mod_time="t" />)", R"(<item fname="" size="1" />)",
                             "receiving file list", ""})
        EXPECT_TRUE(StovaSearchController::hitForLine(QLatin1String(line)).isEmpty()) << line;
}

class RecordingSearchDelegate : public StovaSearchControllerDelegate
{
public:
    void searchDidReceiveData(const QVariantList &hits, StovaSearchController *) override
    {
        handOvers.append(int(hits.size()));
        for (const QVariant &hit : hits)
            names.append(hit.toMap().value(QStringLiteral("FileName")).toString());
    }
    void searchDidFinishSuccessfully(StovaSearchController *) override { ++finished; }
    void searchDidFailWithError(const QString &error, StovaSearchController *) override { errors.append(error); }

    QList<int> handOvers;
    QStringList names;
    int finished = 0;
    QStringList errors;
};

// A tool that writes the prepared output and error into the files the run
// names, keeps its arguments and ends with the prepared status.
class SyncSearchRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tool = recordingTool(dir);
        search.setExecutorPath(tool);
        search.setOutputFolder(dir.filePath(QStringLiteral("ListingSearch")));
        search.setDelegate(&delegate);
        search.userInfo().setUserName(QStringLiteral("Syncer"));
        search.userInfo().setStovaServerIP(QStringLiteral("storage.test"));
        search.userInfo().setEncPassword(dir.filePath(QStringLiteral("pw")));
        search.userInfo().setEncPvtPassword(dir.filePath(QStringLiteral("key")));
        search.setPathRoot(QStringLiteral("/Photos/"));
    }

    void prepare(const QByteArray &output, const QByteArray &error, int exitCode)
    {
        prepareRun(dir, output, error, exitCode);
    }

    QTemporaryDir dir;
    QString tool;
    RecordingSearchDelegate delegate;
    StovaSearchController search;
};

TEST_F(SyncSearchRun, ListsTheFolderWithTheAccountsSecretFilesAndHandsOnItsHits)
{
    prepare("<item fname=\"/Photos/\" restype=\"D\" size=\"0\" />\n"
            "<item fname=\"/Photos/one.jpg\" file_ver=\"1\" size=\"3\" mod_time=\"2026-01-02 03:04:05\" />\n",
            "", 0);
    ASSERT_TRUE(search.startSearch());
    EXPECT_EQ(delegate.names, (QStringList{"/Photos/", "/Photos/one.jpg"}));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_TRUE(delegate.errors.isEmpty());
    const QStringList arguments = QString::fromUtf8(TestFiles::read(dir.filePath(QStringLiteral("args")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(arguments.size(), 9);
    EXPECT_EQ(arguments.mid(0, 4), (QStringList{"--encode", "--timeout=100", "--xml-output", "--search"}));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--password-file=") + dir.filePath(QStringLiteral("pw"))));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--pvt-key=") + dir.filePath(QStringLiteral("key"))));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--ref-id")));
    EXPECT_EQ(arguments.constLast(), QStringLiteral("syncer@storage.test::travine/Photos/"));
    // The run's files are gone once it is read.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("ListingSearch"))).isEmpty());
}

// The engine traces the search's command line; a proxy's password in it
// stays out of the trace, the rest of the line stays in.
TEST_F(SyncSearchRun, TheTracedArgumentsHoldNoProxyPassword)
{
    const QString proxy = dir.filePath(QStringLiteral("proxy.plist"));
    ASSERT_TRUE(PropertyList::writeFile(
        proxy, QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                           {QStringLiteral("ProxyAuthEnable"), 1},
                           {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                           {QStringLiteral("ProxyPort"), QStringLiteral("8080")},
                           {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                           {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("pr0xyS3cret"))}}));
    search.userInfo().setProxySettingsFilePath(proxy);
    prepare("", "", 0);
    QStringList traced;
    SyncTrace::setWriter([&traced](SyncTrace::Kind, const QString &line, bool) { traced.append(line); });
    search.startSearch();
    SyncTrace::setWriter(nullptr);
    const QString trace = traced.join(QLatin1Char('\n'));
    EXPECT_FALSE(trace.contains(QLatin1String("pr0xyS3cret"))) << trace.toStdString();
    EXPECT_TRUE(trace.contains(QLatin1String("startSearch arguments:--encode --timeout=100 --xml-output --search")))
        << trace.toStdString();
}

// A search of a folder as it stood some versions back asks for its files
// only, and for that state; a plain search asks for neither.
TEST_F(SyncSearchRun, AFolderVersionSearchAsksForTheFilesOfThatState)
{
    const auto arguments = [&] {
        return QString::fromUtf8(TestFiles::read(dir.filePath(QStringLiteral("args")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    prepare("", "", 0);
    search.setIsFolderVersionRestore(true);
    search.setFolderVersion(3);
    ASSERT_TRUE(search.startSearch());
    EXPECT_EQ(arguments().mid(0, 6), (QStringList{"--encode", "--timeout=100", "--xml-output", "--search", "--file",
                                                  "--prv-versions=3"}));
    EXPECT_EQ(arguments().constLast(), QStringLiteral("syncer@storage.test::travine/Photos/"));
    search.setIsFolderVersionRestore(false);
    ASSERT_TRUE(search.startSearch());
    EXPECT_FALSE(arguments().contains(QStringLiteral("--file")));
    EXPECT_TRUE(arguments().filter(QStringLiteral("--prv-versions")).isEmpty());
}

TEST_F(SyncSearchRun, AnErrorMarkOrAFailedRunFailsTheWholeSearchButAFolderTheServerLacksIsEmpty)
{
    const struct
    {
        const char *output;
        const char *error;
        int exitCode;
        bool ends;
    } cases[] = {
        {"<item fname=\"/Photos/a\" />\n", "kvstova error: some failure\n", 0, false},
        {"<item fname=\"/Photos/a\" />\nkvstova error: cut short\n", "", 0, false},
        {"<item fname=\"/Photos/a\" />\n", "@ERROR: password mismatch\n", 5, false},
        {"<item fname=\"/Photos/a\" />\n", "", 10, false},
        {"", "IOERROR: [/Photos/], : Path not Found\n", 23, true},
    };
    for (const auto &c : cases) {
        delegate = RecordingSearchDelegate();
        prepare(c.output, c.error, c.exitCode);
        EXPECT_EQ(search.startSearch(), c.ends) << c.output << c.error;
        EXPECT_TRUE(delegate.names.isEmpty()) << c.error;
        EXPECT_EQ(delegate.finished, c.ends ? 1 : 0) << c.error;
        EXPECT_EQ(delegate.errors.size(), c.ends ? 0 : 1) << c.error;
        EXPECT_FALSE(search.isRunning());
    }
}

// A hit whose name would lead out of the sync folder, or that holds a
// control character, is not handed over; the search goes on past it.
TEST_F(SyncSearchRun, HitsNamedToLeadOutOfTheFolderAreLeftOut)
{
    for (const char *name : kHostileNames) {
        delegate.names.clear();
        prepare(QByteArray("<item fname=\"") + name + "\" size=\"1\" />\n<item fname=\"/Photos/plain.jpg\" size=\"1\" />\n", "", 0);
        ASSERT_TRUE(search.startSearch()) << name;
        EXPECT_EQ(delegate.names, QStringList{QStringLiteral("/Photos/plain.jpg")}) << name;
    }
}

class RecordingListingDelegate : public SynListingDelegate
{
public:
    void validateFiles(const QVariantMap &item, const QString &operation) override
    {
        told.append(operation + QLatin1Char(' ') + item.value(QStringLiteral("fnameOld")).toString() + QLatin1Char('>')
                    + item.value(QStringLiteral("fname")).toString());
    }
    QStringList told;
};

// A listing run by the recording tool of dir, telling delegate.
void setUpListing(const QTemporaryDir &dir, SynListingController &listing, RecordingListingDelegate &delegate)
{
    listing.setExecutorPath(recordingTool(dir));
    listing.setDelegate(&delegate);
    listing.setFiles(dir.filePath(QStringLiteral("listing")), dir.filePath(QStringLiteral("listing/out.xml")),
                     dir.filePath(QStringLiteral("listing/err.txt")));
    listing.userInfo().setUserName(QStringLiteral("Syncer"));
    listing.userInfo().setStovaServerIP(QStringLiteral("storage.test"));
}

// A listed entry whose new or old name would lead out of the sync folder,
// or holds a control character, never reaches the cycle (nor the folders
// it makes); the rest of the listing does, and the index still passes it.
TEST(SyncListedNames, EntriesNamedToLeadOutOfTheFolderAreLeftOut)
{
    QTemporaryDir dir;
    SynListingController listing;
    RecordingListingDelegate delegate;
    setUpListing(dir, listing, delegate);
    listing.userInfo().setEncPassword(dir.filePath(QStringLiteral("pw")));
    listing.userInfo().setEncPvtPassword(dir.filePath(QStringLiteral("key")));
    const auto line = [](const QByteArray &name, const QByteArray &old, int index) {
        return R"(<item mod_time="2026-01-01 00:00:00" size="1" file_ver="1" in_trash="0" index=")" + QByteArray::number(index)
            + R"(" fname=")" + name + R"(" fnameold=")" + old + R"(" ref_id="1" rc_id="0" chk="NA" />)" + '\n';
    };
    for (const char *name : kHostileNames) {
        delegate.told.clear();
        const bool folder = QByteArray(name).endsWith('/');
        prepareRun(dir,
                   line(name, "", 5) + line("/Photos/plain.jpg", name, 6) + line("/Photos/kept.jpg", "", 7)
                       + (folder ? QByteArray() : line("/Photos/b.jpg", "/Photos/a.jpg", 8))
                       + R"(<item files_found="4"/>)" + '\n',
                   "", 0);
        ASSERT_EQ(listing.startListingWithIndexNumber(1), SynListingController::Outcome::Done) << name;
        QStringList expected{QStringLiteral("4 >/Photos/kept.jpg")};
        if (!folder)
            expected.append(QStringLiteral("3 /Photos/a.jpg>/Photos/b.jpg"));
        EXPECT_EQ(delegate.told, expected) << name;
        EXPECT_TRUE(listing.foldersFromServer().isEmpty()) << name;
        EXPECT_EQ(listing.latestIndex(), folder ? 7u : 8u) << name;
    }
}

TEST_F(SyncSearchRun, EveryHitOfALongOutputArrivesInBoundedLists)
{
    QByteArray output;
    for (int i = 0; i < 2500; ++i)
        output += QStringLiteral("<item fname=\"/Photos/f%1\" file_ver=\"1\" size=\"1\" />\n").arg(i).toUtf8();
    prepare(output, "", 0);
    ASSERT_TRUE(search.startSearch());
    EXPECT_EQ(delegate.handOvers, (QList<int>{1000, 1000, 500}));
    EXPECT_EQ(delegate.names.size(), 2500);
    EXPECT_EQ(delegate.names.constLast(), QStringLiteral("/Photos/f2499"));
}

// A tool that fails the first N starts (N in a file), then writes the
// encoded text; it keeps each start's arguments and command file.
class SyncStringEncoding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString d = dir.path();
        tool = writeTool(dir, QStringLiteral(R"(n=$(cat '%1/starts' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '%1/starts'
printf '%s\n' "$@" > '%1/args'
f="${1#--utf8-cmd=}"
cp "$f" '%1/command'; stat -c %a "$f" > '%1/mode'
[ $n -le $(cat '%1/failures') ] && exit 1
out=$(sed -n 's/^--out-file=//p' "$f")
printf 'ENCODED\n' > "$out"
)").arg(d).toUtf8());
        encoder.setExecutorPath(tool);
        encoder.setWorkFolder(dir.filePath(QStringLiteral("Session")));
    }

    QTemporaryDir dir;
    QString tool;
    StovaPEncodingController encoder;
};

TEST_F(SyncStringEncoding, TheSecretGoesOnlyIntoAPrivateCommandFileAndNothingIsLeftBehind)
{
    TestFiles::write(dir.filePath(QStringLiteral("failures")), "0");
    const QString secret = QStringLiteral("s3cret pässword");
    EXPECT_EQ(encoder.getEncodedPassword(secret), QStringLiteral("ENCODED"));
    const QString arguments = QString::fromUtf8(TestFiles::read(dir.filePath(QStringLiteral("args"))));
    EXPECT_TRUE(arguments.startsWith(QLatin1String("--utf8-cmd="))) << arguments.toStdString();
    EXPECT_EQ(arguments.count(QLatin1Char('\n')), 1) << arguments.toStdString();
    EXPECT_FALSE(arguments.contains(QLatin1String("s3cret")));
    const QStringList command = QString::fromUtf8(TestFiles::read(dir.filePath(QStringLiteral("command")))).split(QLatin1Char('\n'));
    ASSERT_EQ(command.size(), 2);
    EXPECT_EQ(command.at(0), QStringLiteral("--string-encode=Q7mZ2xR4kT") + urlEncode::encodePerRequirementForCLUEncoding(secret));
    EXPECT_TRUE(command.at(1).startsWith(QStringLiteral("--out-file=") + dir.filePath(QStringLiteral("Session/"))));
    EXPECT_EQ(TestFiles::read(dir.filePath(QStringLiteral("mode"))).trimmed(), QByteArray("600"));
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("Session"))).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("Session"))).isEmpty());
}

TEST_F(SyncStringEncoding, AFailingToolIsStartedAgainSixTimesAtMost)
{
    const struct
    {
        int failures;
        int starts;
        const char *result;
    } cases[] = {{1, 2, "ENCODED"}, {5, 6, "ENCODED"}, {6, 6, ""}, {9, 6, ""}};
    for (const auto &c : cases) {
        QFile::remove(dir.filePath(QStringLiteral("starts")));
        TestFiles::write(dir.filePath(QStringLiteral("failures")), QByteArray::number(c.failures));
        EXPECT_EQ(encoder.getEncodedPassword(QStringLiteral("pw")), QLatin1String(c.result)) << c.failures;
        EXPECT_EQ(encoder.lastStarts(), c.starts) << c.failures;
        EXPECT_EQ(TestFiles::read(dir.filePath(QStringLiteral("starts"))).trimmed().toInt(), c.starts) << c.failures;
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("Session"))).isEmpty()) << c.failures;
    }
}

} // namespace

namespace {

// A listing whose output file is larger than one piece takes its count line
// from the file's last piece before it reads the items; a smaller one finds
// it among its lines. Either way every item reaches the cycle and the count
// decides whether the listing is tried again for no data.
TEST(SyncListingCountLine, ALargeOutputIsCountedFromItsLastPieceFirst)
{
    const struct {
        const char *name;
        int items;
        int count;
        bool large;
        SynListingController::Outcome outcome;
    } cases[] = {
        {"small, changes", 3, 3, false, SynListingController::Outcome::Done},
        {"small, no data", 0, 0, false, SynListingController::Outcome::NoData},
        {"large, changes", 400, 400, true, SynListingController::Outcome::Done},
        {"large, counted as none", 400, 0, true, SynListingController::Outcome::NoData},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        SynListingController listing;
        RecordingListingDelegate delegate;
        setUpListing(dir, listing, delegate);
        QByteArray output;
        for (int i = 0; i < c.items; ++i)
            output += R"(<item mod_time="2026-01-01 00:00:00" size="1" file_ver="1" in_trash="0" index=")"
                + QByteArray::number(i + 2) + R"(" fname="/Photos/file-)" + QByteArray::number(i)
                + R"(.jpg" fnameold="" ref_id="1" rc_id="0" chk="NA" />)" + '\n';
        output += R"(<item files_found=")" + QByteArray::number(c.count) + R"("/>)" + '\n';
        ASSERT_EQ(output.size() > KVCommandExcecuter::kFileModePieceBytes, c.large) << output.size();
        prepareRun(dir, output, "", 0);
        EXPECT_EQ(listing.startListingWithIndexNumber(1), c.outcome);
        EXPECT_EQ(listing.isDataMorethan30KB(), c.large);
        EXPECT_EQ(listing.IsRetryListingCalledForNoData(), c.count == 0);
        EXPECT_EQ(delegate.told.size(), c.items);
    }
}

} // namespace
