/*
 * Checks the XML index that holds one day's log records by writing it below a temporary folder and
 * reading it back through LogParseOperation. Two writers are crossed: appendRecordText takes a
 * finished XML string, appendRecord takes a list of named elements, and each must leave a file
 * that the other can extend. The last bool of both calls decides between adding to the file and
 * replacing what it holds. Later tests cover a damaged file, two processes writing at once,
 * symbolic links, and the parser's rules for element names and log paths.
 */
#include "CommonSources/Utility/DailyLogIndex.h"
#include "KavoraDaemon/Logging/LogNode.h"
#include "KavoraDaemon/Logging/LogParseOperation.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kavora::daemon::LogParseOperation;

namespace {

// The text closes the root element as well as the record, which is the form appendRecordText
// takes. Both values go in through a single two-argument arg call, so a user name containing %2
// would not have the content inserted into it.
QString textRecord(const QString &user, const QString &content)
{
    return QStringLiteral("<record>\n    <datetime>Dec 31, 2023 11:59:59 PM</datetime>\n    <uname>%1</uname>\n"
                          "    <status>Success</status>\n    <content>%2</content>\n    <optype>2</optype>\n"
                          "</record>        \n</records>")
        .arg(DailyLogIndex::escaped(user), DailyLogIndex::cdataSection(content));
}

// The content mixes markup characters with ]]>, the sequence that ends a CDATA section. Written
// out as it stands inside such a section, it would close the section early and the string would
// not read back whole. The datetime comes after the content here but first in textRecord, so the
// parser has to go by name and not by position.
LogRecordElements documentRecord(const QString &user)
{
    return {{QStringLiteral("uname"), user},
            {QStringLiteral("status"), QStringLiteral("Success*")},
            {QStringLiteral("content"), QStringLiteral("Ref : a <b> & ]]> c!!!"), true},
            {QStringLiteral("lpath"), QStringLiteral("NO File"), true},
            {QStringLiteral("datetime"), QStringLiteral("03-05-2024 14:07:09")},
            {QStringLiteral("optype"), QStringLiteral("1")},
            {QStringLiteral("logfile"), QStringLiteral("/home/ann/logs/Backup/03-05-2024-14-07-09")}};
}

// The expectation is not fatal, and recordsRead also returns the complete records of malformed
// input. A damaged file is therefore reported here with its text, while the caller still gets what
// could be read. Callers assert the size before they index into the list.
QList<LogNode> parsed(const QString &path)
{
    const LogParseOperation parse(TestFiles::read(path), nullptr);
    EXPECT_TRUE(parse.parsedData().has_value()) << "well-formed: " << TestFiles::read(path).toStdString();
    return parse.recordsRead();
}

} // namespace

// Dates are written month first with leading zeros, so 5 March 2024 becomes 03-05-2024. The
// variant adds only a suffix before the extension, which keeps the three kinds of one day side by
// side in the LOGXML folder. logName goes the other way, dropping folder and extension but keeping
// the suffix.
TEST(DailyLogIndex, FileNamesByDateAndVariant)
{
    const QDate day(2024, 3, 5);
    EXPECT_EQ(DailyLogIndex::fileName(day, DailyLogIndex::Variant::Day), QStringLiteral("03-05-2024.xml"));
    EXPECT_EQ(DailyLogIndex::fileName(day, DailyLogIndex::Variant::ContinuousBackup), QStringLiteral("03-05-2024_cdp.xml"));
    EXPECT_EQ(DailyLogIndex::fileName(day, DailyLogIndex::Variant::Sync), QStringLiteral("03-05-2024_sync.xml"));
    EXPECT_EQ(DailyLogIndex::filePath(QStringLiteral("/h/Sessions"), day, DailyLogIndex::Variant::Day),
              QStringLiteral("/h/Sessions/LOGXML/03-05-2024.xml"));
    EXPECT_EQ(DailyLogIndex::logName(QStringLiteral("/x/LOGXML/03-05-2024_cdp.xml")), QStringLiteral("03-05-2024_cdp"));
}

TEST(DailyLogIndex, TextRecordsMakeAWellFormedFile)
{
    TempRoot root;
    const QString path = DailyLogIndex::filePath(root.filePath(QStringLiteral("Sessions")), QDate(2024, 3, 5),
                                                 DailyLogIndex::Variant::Day);
    // Neither Sessions nor LOGXML has been made at this point, so the first append has to create
    // the folders as well as the file.
    ASSERT_TRUE(DailyLogIndex::appendRecordText(path, textRecord(QStringLiteral("a&b"), QStringLiteral("x!!!y")), false));
    const QByteArray first = TestFiles::read(path);
    EXPECT_TRUE(first.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record>")) << first.toStdString();
    // The closing tags come from the record text itself, blanks included; the writer puts only the
    // declaration and the opening root tag before it.
    EXPECT_TRUE(first.endsWith("</record>        \n</records>"));

    // The second record has to go in ahead of the existing root end tag. Added after it, the file
    // would have content behind its root element and parsed would report it as malformed.
    ASSERT_TRUE(DailyLogIndex::appendRecordText(path, textRecord(QStringLiteral("c<d"), QStringLiteral("]]> in text")), false));
    const auto records = parsed(path);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].uname(), QStringLiteral("a&b"));
    EXPECT_EQ(records[0].content(), QStringLiteral("x!!!y")) << "CDATA is read back";
    EXPECT_EQ(records[1].uname(), QStringLiteral("c<d"));
    EXPECT_EQ(records[1].content(), QStringLiteral("]]> in text"));
    // Text without a record is refused through the return value, so a caller can tell a rejected
    // string from a written one.
    EXPECT_FALSE(DailyLogIndex::appendRecordText(path, QStringLiteral("not a record"), false));
}

TEST(DailyLogIndex, TextAndDocumentWritersFollowEachOther)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("Sessions/LOGXML/03-05-2024.xml"));
    ASSERT_TRUE(DailyLogIndex::appendRecord(path, documentRecord(QStringLiteral("ann")), false));
    // This ending differs from the one textRecord leaves, which has blanks between the two closing
    // tags and no final line break. The next two appends therefore make each writer find its place
    // in a file that the other wrote last.
    EXPECT_TRUE(TestFiles::read(path).endsWith("</record>\n</records>\n")) << "the closing material older writers cut";
    ASSERT_TRUE(DailyLogIndex::appendRecordText(path, textRecord(QStringLiteral("bob"), QStringLiteral("t")), false));
    ASSERT_TRUE(DailyLogIndex::appendRecord(path, documentRecord(QStringLiteral("cid")), false));
    const auto records = parsed(path);
    // Order matters as much as the count: ann, bob and cid must come back in the order they were
    // appended.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].content(), QStringLiteral("Ref : a <b> & ]]> c!!!"));
    EXPECT_EQ(records[0].lpath(), QStringLiteral("NO File"));
    EXPECT_EQ(records[1].uname(), QStringLiteral("bob"));
    EXPECT_EQ(records[2].uname(), QStringLiteral("cid"));
    EXPECT_EQ(records[2].status(), QStringLiteral("Success*"));
}

TEST(DailyLogIndex, ContinuousBackupFileHoldsTheNewestRecordOnly)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("Sessions/LOGXML/03-05-2024_cdp.xml"));
    // With the last argument true, an append replaces the records already there. Three calls, two
    // through the element writer and one through the text writer, thus leave a single record, the
    // one named third.
    ASSERT_TRUE(DailyLogIndex::appendRecord(path, documentRecord(QStringLiteral("first")), true));
    ASSERT_TRUE(DailyLogIndex::appendRecord(path, documentRecord(QStringLiteral("second")), true));
    ASSERT_TRUE(DailyLogIndex::appendRecordText(path, textRecord(QStringLiteral("third"), QString()), true));
    const auto records = parsed(path);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].uname(), QStringLiteral("third"));
}

TEST(DailyLogIndex, BrokenFileKeepsItsReadableRecordsAndACopy)
{
    TempRoot root;
    // The file stops in the middle of its second record. The first record is complete and must
    // survive the repair, while the half-read name is dropped from the index and remains only in
    // the copy.
    const QString path = root.writeFile(QStringLiteral("Sessions/LOGXML/03-05-2024.xml"),
                                        "<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record><uname>kept</uname>"
                                        "</record><record><uname>cut off");
    ASSERT_TRUE(DailyLogIndex::appendRecord(path, documentRecord(QStringLiteral("new")), false));
    const auto records = parsed(path);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].uname(), QStringLiteral("kept"));
    EXPECT_EQ(records[1].uname(), QStringLiteral("new"));
    const QStringList copies = QDir(root.filePath(QStringLiteral("Sessions/LOGXML")))
                                   .entryList({QStringLiteral("03-05-2024.xml.unreadable-*")}, QDir::Files);
    // One copy is expected, beside the index and named after it. Its last bytes must be the
    // cut-off ones, which shows that it was taken from the file as found and not from the repaired
    // one.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(TestFiles::read(root.filePath(QStringLiteral("Sessions/LOGXML/") + copies[0])).endsWith("cut off"));
}

// Two programs write one index, each with several threads: the folder lock
// holds between processes as well as between threads.
TEST(DailyLogIndex, ConcurrentWritersLoseNothing)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("Sessions/LOGXML/03-05-2024.xml"));
    // Runs once in each process. Three threads write 20 records each, so a call adds 60 and both
    // processes together add 120. The appends' results are not looked at in the threads; a lost
    // record shows up in the final count.
    const auto writeRecords = [&path](const QString &process) {
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 3; ++writer) {
            // The thread number is captured by value because the loop goes on changing it while
            // the thread runs. The other captures are references, which stay valid because the
            // threads are joined before the lambda returns.
            writers.emplace_back([&, writer] {
                for (int i = 0; i < 20; ++i) {
                    const QString user = QStringLiteral("%1w%2-%3").arg(process).arg(writer).arg(i);
                    // Odd numbers go through the element writer and even ones through the text
                    // writer, so both compete for the same file within every thread.
                    if (i % 2)
                        DailyLogIndex::appendRecord(path, documentRecord(user), false);
                    else
                        DailyLogIndex::appendRecordText(path, textRecord(user, user), false);
                }
            });
        }
        for (auto &writer : writers)
            writer.join();
    };
    // Forked before this process starts any writer thread.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit, which runs no destructors and no exit handlers. The
        // temporary root and the test framework's state, both inherited by the fork, are thus left
        // to the parent alone.
        writeRecords(QStringLiteral("child"));
        ::_exit(0);
    }
    writeRecords(QStringLiteral("parent"));
    int status = -1;
    // Waiting comes before reading: only once the child has ended are its 60 records sure to be in
    // the file. The exit code means something only after a normal exit, hence the WIFEXITED test
    // first.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto records = parsed(path);
    EXPECT_EQ(records.size(), 120);
    int fromChild = 0;
    for (const LogNode &record : records)
        fromChild += record.uname().startsWith(QLatin1String("child")) ? 1 : 0;
    // With 120 records in total, 60 from the child leave 60 for the parent, so neither process
    // overwrote the other's work.
    EXPECT_EQ(fromChild, 60);
}

// The index lies in a folder its user can change: a link the user planted at
// its name, at its folder or at the folder above is never followed, and no
// copy of what a link points at is made.
TEST(DailyLogIndex, PlantedLinksLeadNoWriteOrCopyOutside)
{
    struct Case
    {
        const char *name;
        const char *linkAt; // below Sessions
        // Chooses what the link points at, the private folder or the file in it, and also which
        // outcome is expected below: refusal for a folder, a fresh index for a file.
        bool targetIsFolder;
    };
    for (const Case &c : {Case{"the index itself", "LOGXML/03-05-2024.xml", false},
                          Case{"the index folder", "LOGXML", true}}) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        // The content is an unfinished record, much like the damaged index tested above. Had the
        // writer read it through the link, it would have had a reason to repair it and to keep a
        // copy, and both would be noticed here.
        const QString secret = root.writeFile(QStringLiteral("private/secret.xml"), "<records><record><uname>private");
        ::chmod(QFile::encodeName(secret).constData(), 0600);
        const QString link = root.filePath(QStringLiteral("Sessions/") + QLatin1String(c.linkAt));
        // Creates only the folders above the link, since the link itself has to take the last
        // name. The index path further down passes through it in both cases, either as its folder
        // or as the file.
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_TRUE(QFile::link(c.targetIsFolder ? QFileInfo(secret).path() : secret, link));
        // The user planted it: the link is hers.
        ::lchown(QFile::encodeName(link).constData(), 4242, 4242);
        const QString path = root.filePath(QStringLiteral("Sessions/LOGXML/03-05-2024.xml"));

        const bool written = DailyLogIndex::appendRecord(path, documentRecord(QStringLiteral("new")), false);

        EXPECT_EQ(TestFiles::read(secret), QByteArray("<records><record><uname>private"));
        // Hidden files are listed too, so a lock or temporary file with a leading dot would also
        // count as a write into the private folder.
        EXPECT_EQ(QDir(root.filePath(QStringLiteral("private"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("secret.xml")});
        if (c.targetIsFolder) {
            // A linked folder makes the append fail as a whole, and the remaining checks need a
            // written index, so the case ends here.
            EXPECT_FALSE(written);
            continue;
        }
        // The link's place gets a fresh index; nothing was read through it.
        ASSERT_TRUE(written);
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        const auto records = parsed(path);
        // A single record shows that the name in the linked file did not find its way into the new
        // index.
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].uname(), QStringLiteral("new"));
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files),
                  QStringList());
    }
}

TEST(LogNode, FlattensEscapedAndNamesItsDay)
{
    LogNode node;
    node.setValue(QStringLiteral("uname"), QStringLiteral("a<b>&c"));
    node.setValue(QStringLiteral("optype"), QStringLiteral("7"));
    // The day has to come from this path, as datetime stays unset. The blank before the date is
    // skipped, and operation type 7 adds the suffix, which gives 03-05-2024_cdp.
    node.setValue(QStringLiteral("logfile"), QStringLiteral("/h/Backup/ 03-05-2024-00-00-00"));
    EXPECT_FALSE(node.setValue(QStringLiteral("unknown"), QStringLiteral("x")));
    const QString xml = node.flattenSelfToXML();
    // Fields without a value are still written as empty elements, in a fixed order that does not
    // follow the setValue calls.
    EXPECT_TRUE(xml.startsWith(QLatin1String("<record>\n\t<datetime></datetime>\n")));
    EXPECT_TRUE(xml.contains(QLatin1String("\t<uname>a&lt;b&gt;&amp;c</uname>\n")));
    EXPECT_TRUE(xml.contains(QLatin1String("\t<content></content>\n\t<optype>7</optype>\n")));
    EXPECT_TRUE(xml.endsWith(QLatin1String("\t<mpc></mpc>\n</record>\n")));
    EXPECT_EQ(node.getLogName(), QStringLiteral("03-05-2024_cdp"));
    EXPECT_FALSE(node.isSyncNode());
    // Numbers without an operation give a null string: 16 still has a name, 17 has none.
    EXPECT_TRUE(LogNode::getOpName(0).isNull());
    EXPECT_TRUE(LogNode::getOpName(17).isNull());
    EXPECT_EQ(LogNode::getOpName(7), QStringLiteral("Continuous Backup"));
    EXPECT_EQ(LogNode::getOpName(16), QStringLiteral("Local Delete"));

    // A flattened node is a bare record, so it needs a root element around it before it can be
    // parsed.
    const LogParseOperation reparsed(("<records>" + xml + "</records>").toUtf8(), nullptr);
    ASSERT_TRUE(reparsed.parsedData().has_value());
    EXPECT_EQ(reparsed.parsedData()->at(0).uname(), QStringLiteral("a<b>&c"));
}

TEST(LogParseOperation, ReadsCdataAndResolvesLogFiles)
{
    TempRoot root;
    const QString home = root.filePath(QStringLiteral("home/ann"));
    const QString existing = root.writeFile(QStringLiteral("home/ann/Logs/Backup/03-05-2024-14-07-09"), "details");
    // A file outside the home, present or not, is no log of hers.
    const QString outside = root.writeFile(QStringLiteral("etc/shadow"), "secret");
    // Each record tries one rule: an existing log inside the home, a missing one inside it, a path
    // that starts below the home, an existing file elsewhere, and a path that climbs out with
    // dots. The upper-case UNAME must still match, and the unknown element must not make the parse
    // fail.
    const QByteArray data = "<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record><UNAME>ann</UNAME>"
                            "<content><![CDATA[Ref : x!!!]]></content><logfile>" + existing.toUtf8() +
                            "</logfile><extra>ignored</extra></record><record><logfile>" + home.toUtf8() + "/missing</logfile>"
                            "</record><record><logfile>/Logs/missing</logfile></record><record><logfile>" + outside.toUtf8() +
                            "</logfile></record><record><logfile>" + home.toUtf8() + "/../../etc/x</logfile></record></records>";
    // The index is ann's: its session logs are read in her home.
    const LogParseOperation parse(data, nullptr, home);
    ASSERT_TRUE(parse.parsedData().has_value());
    const auto records = *parse.parsedData();
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[0].uname(), QStringLiteral("ann"));
    EXPECT_EQ(records[0].content(), QStringLiteral("Ref : x!!!"));
    EXPECT_EQ(records[0].logfile(), existing);
    EXPECT_EQ(records[1].logfile(), home + QStringLiteral("/missing"));
    EXPECT_EQ(records[2].logfile(), home + QStringLiteral("/Logs/missing"));
    // A path outside the home is placed below it in full, even though the file exists where the
    // record says.
    EXPECT_EQ(records[3].logfile(), home + outside);
    // The dots are resolved before the path is compared with the home. Here home/ann/../../etc/x
    // becomes etc/x below the root, which lies outside, so the home is put in front of the cleaned
    // path. Compared as written, it would have passed as a path inside the home.
    EXPECT_EQ(records[4].logfile(), home + root.filePath(QStringLiteral("etc/x")));
    // Without the owner's home, the daemon's own.
    const LogParseOperation own(data, nullptr);
    EXPECT_EQ(own.recordsRead().value(2).logfile(), LogParseOperation::resolvedLogFilePath(QStringLiteral("/Logs/missing")));
    EXPECT_NE(own.recordsRead().value(2).logfile(), QStringLiteral("/Logs/missing"));

    const LogParseOperation broken(QByteArrayLiteral("<records><record><uname>a</uname></record><record>"), nullptr);
    // Malformed input leaves parsedData empty, while recordsRead keeps the one record that was
    // closed before the text broke off. A caller can thus choose between all or nothing and
    // whatever is readable.
    EXPECT_FALSE(broken.parsedData().has_value());
    EXPECT_EQ(broken.recordsRead().size(), 1);
}
