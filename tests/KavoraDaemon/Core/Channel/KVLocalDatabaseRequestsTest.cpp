#include "tests/KavoraDaemon/Core/Channel/DispatcherTestSupport.h"
#include "KavoraDaemon/Core/KVLocalRestoreListingRequests.h"

// The local-database rows: a listing, a search and a file's versions of a drive are answered
// on the asking connection (here: the drive is none, so the answer says so); an
// enumeration that names no account is refused before it runs; data that
// is no dictionary gets no answer.
TEST_F(MessageDispatch, LocalDatabaseRequestsAnswerTheirConnectionAndRefuseTheRest)
{
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    const QString listing = QStringLiteral("LocalRestoreListing");
    const QString drive = mRoot.filePath(QStringLiteral("media/none"));
    const QVariantMap folder{{QStringLiteral("Drive"), drive}, {QStringLiteral("Folder"), QStringLiteral("/")}};

    app->send(message(listing, folder));
    QVariantMap answer;
    ASSERT_TRUE(spinUntil([&] { return !(answer = answerOf(*app, listing)).isEmpty(); }));
    EXPECT_EQ(answer.value(QStringLiteral("Drive")).toString(), drive);
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_FALSE(answer.value(QStringLiteral("Reason")).toString().isEmpty());

    // The search page's search of a drive is answered the same way, with
    // the key it asked for, so that the page knows which search it was.
    const QString search = QStringLiteral("LocalRestoreSearch");
    app->send(message(search, QVariantMap{{QStringLiteral("Drive"), drive}, {QStringLiteral("SearchKey"), QStringLiteral("*.txt")},
                                          {QStringLiteral("Folder"), QString()}}));
    ASSERT_TRUE(spinUntil([&] { return !(answer = answerOf(*app, search)).isEmpty(); }));
    EXPECT_EQ(answer.value(QStringLiteral("SearchKey")).toString(), QStringLiteral("*.txt"));
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(answer.value(QStringLiteral("Reason")).toString().startsWith(QStringLiteral("The drive is not")))
        << qPrintable(answer.value(QStringLiteral("Reason")).toString());
    EXPECT_FALSE(answer.contains(QStringLiteral("Entries")));

    // A hit's versions: the file it asked for comes back with the answer.
    const QString versions = QStringLiteral("LocalRestoreVersions");
    app->send(message(versions, QVariantMap{{QStringLiteral("Drive"), drive}, {QStringLiteral("FilePath"), QStringLiteral("Mac/a.txt")}}));
    ASSERT_TRUE(spinUntil([&] { return !(answer = answerOf(*app, versions)).isEmpty(); }));
    EXPECT_EQ(answer.value(QStringLiteral("FilePath")).toString(), QStringLiteral("Mac/a.txt"));
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(answer.value(QStringLiteral("Reason")).toString().startsWith(QStringLiteral("The drive is not")))
        << qPrintable(answer.value(QStringLiteral("Reason")).toString());
    EXPECT_FALSE(answer.contains(QStringLiteral("Versions")));

    const qsizetype answers = countOf(*app, listing);
    const TracedCase cases[] = {
        {"served", "Enumeration", QVariantMap{{QStringLiteral("UserName"), kAccountX}, {QStringLiteral("type"), QStringLiteral("None")}},
         QStringLiteral("Enumeration Received with Details"), {}},
        {"no account", "DeleteFilesFromDB", QVariantMap{{QStringLiteral("Location"), QStringLiteral("Local")}},
         QStringLiteral("Refused message DeleteFilesFromDB: its UserName (\"\") is not an account the connection acts for"),
         QStringLiteral("DeleteFilesFromDB Received")},
        {"no plain name", "Enumeration", QVariantMap{{QStringLiteral("Username"), QStringLiteral("..")}},
         QStringLiteral("Refused message Enumeration: its Username/UserName/kavoraUserName (\"..\")"), {}},
        {"no dictionary", "LocalRestoreListing", QVariantList{folder},
         QStringLiteral("Ignored command message LocalRestoreListing: its data is not a dictionary"), {}},
    };
    for (const TracedCase &c : cases)
        expectTraced(*app, c);
    EXPECT_EQ(countOf(*app, listing), answers) << "no answer to data that is no dictionary";
}

// A drive's look-ups of named paths (a folder's files, "Folders", and a
// deletion's files, "Files", in place of a key) are refused, with what
// they asked, before any drive is read when their paths are no list of the
// backup's item paths or more than one answer serves.
TEST(LocalDriveLookUps, APathListThatIsNoneOfTheBackupsIsRefusedBeforeTheDriveIsRead)
{
    const QString drive = QStringLiteral("/nonexistent-drive");
    QStringList many;
    for (int i = 0; i <= KVLocalRestoreListingRequests::kSearchPathLimit; ++i)
        many << QStringLiteral("Mac/f%1").arg(i);
    const struct
    {
        const char *name;
        QVariant paths;
        const char *reason;
    } cases[] = {
        {"a text, not a list", QStringLiteral("Mac"), "The search names no %1."},
        {"an empty list", QVariantList(), "The search names no %1, or more than 1000."},
        {"more paths than one answer serves", many, "The search names no %1, or more than 1000."},
        {"a path climbing out", QStringList{QStringLiteral("Mac/a"), QStringLiteral("Mac/../../LDB")}, "The %1 is not one of the backup's."},
        {"a path of itself", QStringList{QStringLiteral("./Mac")}, "The %1 is not one of the backup's."},
        {"sound paths on no drive", QStringList{QStringLiteral("Mac/a"), QStringLiteral("b")}, "The drive is not an attached volume."},
    };
    const struct
    {
        QString key;
        QString word;
    } kinds[] = {{QStringLiteral("Folders"), QStringLiteral("folder")}, {QStringLiteral("Files"), QStringLiteral("file")}};
    for (const auto &kind : kinds) {
        for (const auto &c : cases) {
            SCOPED_TRACE(kind.key.toStdString() + ": " + c.name);
            const QVariantMap answer = KVLocalRestoreListingRequests::searchAnswer(
                {{QStringLiteral("Drive"), drive}, {kind.key, c.paths}}, QStringLiteral("acc"), QStringLiteral("nobody"));
            EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
            const QString reason = QString::fromUtf8(c.reason);
            EXPECT_EQ(answer.value(QStringLiteral("Reason")).toString(), reason.contains(QLatin1String("%1")) ? reason.arg(kind.word) : reason);
            EXPECT_EQ(answer.value(QStringLiteral("Drive")).toString(), drive);
            EXPECT_EQ(answer.value(kind.key), c.paths) << "answered as asked";
            EXPECT_FALSE(answer.contains(QStringLiteral("Entries")));
            EXPECT_FALSE(answer.contains(QStringLiteral("SearchKey")));
        }
    }
}
