// How autosync's deletions are packed into the delete script's requests and
// how the script's reply names what went.
#include "KavoraDaemon/LocalDatabase/KVAutosync.h"

#include <gtest/gtest.h>

namespace {

using Fields = QList<QPair<QString, QString>>;

// Keeps just the fields whose name starts with "path", in request order, and joins each as
// "name=value", so one comparison checks a path's number and its text together. The user field
// drops out here.
QStringList pathsOf(const Fields &fields)
{
    QStringList paths;
    for (const auto &[name, value] : fields)
        if (name.startsWith(QLatin1String("path")))
            paths << name + QLatin1Char('=') + value;
    return paths;
}

TEST(AutosyncDeletion, RequestsCarryAtMost25PathsNumberedFromOne)
{
    QStringList paths;
    // 60 paths make 25 + 25 + 10. The numbers start again at 1 in each request: index 25 is path1
    // of the second request, and index 59 is path10 of the third.
    for (int i = 0; i < 60; ++i)
        paths << QStringLiteral("/a/%1").arg(i);
    const QList<Fields> requests = KVAutosync::deleteRequests(QStringLiteral("ann"), QStringLiteral("pw"), paths);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(pathsOf(requests[0]).size(), 25);
    EXPECT_EQ(pathsOf(requests[1]).size(), 25);
    EXPECT_EQ(pathsOf(requests[2]).size(), 10);
    EXPECT_EQ(pathsOf(requests[1]).first(), QStringLiteral("path1=/a/25"));
    EXPECT_EQ(pathsOf(requests[2]).last(), QStringLiteral("path10=/a/59"));
    for (const Fields &request : requests)
        EXPECT_EQ(request.first(), (QPair<QString, QString>{QStringLiteral("user"), QStringLiteral("ann")}));
}

TEST(AutosyncDeletion, RefusedPathsTakeNoNumberAndPlusAndAmpersandAreWrittenOut)
{
    // The names with ";" and "=" and the bare "." are left out, so the two paths that remain are
    // path1 and path2 with no gap. In the first, "+" turns into "plus_encode_mac" and "&" into
    // "and_encode_mac", while the letters around them stay.
    const QList<Fields> requests = KVAutosync::deleteRequests(
        QStringLiteral("ann"), QStringLiteral("pw"),
        {QStringLiteral("/a/x;y"), QStringLiteral("."), QStringLiteral("/a/a+b&c.txt"), QStringLiteral("/a/k=v"), QStringLiteral("/a/z")});
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(pathsOf(requests.first()),
              (QStringList{QStringLiteral("path1=/a/aplus_encode_macband_encode_macc.txt"), QStringLiteral("path2=/a/z")}));
}

// Long paths fill a request before 25 do; a path too long for any request
// goes alone rather than never.
TEST(AutosyncDeletion, TheLengthLimitEndsARequestEarly)
{
    // Each numbered path is 3002 characters. Two share a request (6004), a third would bring it to
    // 9006 and so opens the next one, and the path of 9001 characters gets the last request to
    // itself.
    const QString longPath = QLatin1Char('/') + QString(3000, QLatin1Char('l'));
    const QList<Fields> requests = KVAutosync::deleteRequests(QStringLiteral("ann"), QStringLiteral("pw"),
                                                              {longPath + QLatin1Char('1'), longPath + QLatin1Char('2'),
                                                               longPath + QLatin1Char('3'), QLatin1Char('/') + QString(9000, QLatin1Char('h'))});
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(pathsOf(requests[0]).size(), 2);
    EXPECT_EQ(pathsOf(requests[1]).size(), 1);
    EXPECT_EQ(pathsOf(requests[2]).size(), 1);
}

TEST(AutosyncDeletion, UnlinkAndRmdirLinesNameTheDeletedPaths)
{
    // What follows the double slash is the path: "/home/ann//Users/ann/x.txt" gives
    // "/Users/ann/x.txt". A line without a double slash gives its whole path, and a bare "unlink"
    // or "rmdir" gives nothing, even at the end of the reply without a newline.
    EXPECT_EQ(KVAutosync::deletedPaths(QStringLiteral("unlink /home/ann//Users/ann/x.txt\nInvalid path.\nsomething else\n"
                                                      "unlink /Users/ann/y.txt\nunlink\nrmdir /ann//Users/ann/gone\nrmdir")),
              (QStringList{QStringLiteral("/Users/ann/x.txt"), QStringLiteral("/Users/ann/y.txt"), QStringLiteral("/Users/ann/gone")}));
    // The two leading backslashes become one slash, and the doubled quote of the stored form
    // becomes a single one.
    EXPECT_EQ(KVAutosync::ldbMacPathForString(QStringLiteral("\\\\Users\\ann\\it''s")), QStringLiteral("/Users/ann/it's"));
}

// A reply that refuses a path makes the run a failure; one that names
// only what went, or a path that merely holds the words, does not.
TEST(AutosyncDeletion, AReplyRefusingAPathIsTold)
{
    // The refusal counts as a line of its own, with or without a newline after it. Inside an
    // unlink line the same words are part of a file name.
    const struct
    {
        const char *reply;
        bool refused;
    } cases[] = {
        {"unlink /home/ann//Users/ann/x.txt\nInvalid path.\n", true},
        {"Invalid path.", true},
        {"unlink /home/ann//Users/ann/Invalid path.txt\n", false},
        {"unlink /home/ann//Users/ann/x.txt\n", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVAutosync::refusesAPath(QLatin1String(c.reply)), c.refused) << c.reply;
}

} // namespace
