#include "tests/KavoraDaemon/Core/Channel/DispatcherTestSupport.h"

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
