#include "tests/KavoraDaemon/Core/Channel/DispatcherTestSupport.h"

// The local-database rows: a listing of a drive is answered on the asking
// connection (here: the drive is none, so the answer says so); an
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
