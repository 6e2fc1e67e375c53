// The settings tab's account section: the readings of each reply it asks
// for (the storage server's address, the account's state and encryption,
// its storage use, the web pages), and a refresh and both pages against
// the web-service stand-in over verified TLS, with no password in a URL or
// the trace.
#include "Kavora/Settings/SettingsAccountSection.h"
#include "Kavora/Settings/SettingsAccountFiles.h"
#include "Kavora/Settings/SettingsAccountView.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QVariantMap element(const char *xml)
{
    return SettingsAccountSection::replyElement(QByteArray(xml));
}

TEST(SettingsAccountSectionReplies, TheStorageServerIsAPlainHostOfASuccess)
{
    const struct
    {
        const char *reply;
        const char *server; // "" when none is taken
    } cases[] = {
        {R"(<root><login message="SUCCESS" server="storage.kavora.test" serverip="10.0.0.1"></login></root>)", "storage.kavora.test"},
        {R"(<root><login message="success" server="storage.kavora.test:8443"></login></root>)", "storage.kavora.test:8443"},
        {R"(<root><login message="SUCCESS" server=" web.kavora.test "></login></root>)", "web.kavora.test"},
        // A failure names no server, whatever it holds.
        {R"(<root><login message="FAILURE" desc="Invalid username or password" server="storage.kavora.test"></login></root>)", ""},
        {R"(<root><login message="SUCCESS"></login></root>)", ""},
        // What would send the password to another host than the name reads.
        {R"(<root><login message="SUCCESS" server="evil.test/storage.kavora.test"></login></root>)", ""},
        {R"(<root><login message="SUCCESS" server="user@evil.test"></login></root>)", ""},
        {R"(<root><login message="SUCCESS" server="storage.kavora.test?x=1"></login></root>)", ""},
        {R"(<root><login message="SUCCESS" server="storage.kavora.test#x"></login></root>)", ""},
        {R"(<root><login message="SUCCESS" server="two words"></login></root>)", ""},
        {R"(<root><login message="SUCCESS" server="storage.kavora.test:99999"></login></root>)", ""},
        // Not XML, or no element with attributes.
        {"Not Found", ""},
        {"<root></root>", ""},
        {R"(<root><login message="SUCCESS" server="storage.kavora.test"></root>)", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsAccountSection::serverOf(element(c.reply)), QLatin1String(c.server)) << c.reply;
}

TEST(SettingsAccountSectionReplies, TheStateAndEncryptionAreNamedOnlyWhenKnown)
{
    const struct
    {
        const char *reply;
        const char *state;
        const char *encryption;
        const char *refusal;
    } cases[] = {
        {R"(<root><login message="SUCCESS" accstat="Y" enctype="DEFAULT"></login></root>)", "Active", "Default key", ""},
        {R"(<root><login message="SUCCESS" accstat="c" enctype="private"></login></root>)", "Cancelled", "Private key", ""},
        {R"(<root><login message="SUCCESS" accstat="E" enctype="PRIVATE"></login></root>)", "Expired", "Private key", ""},
        {R"(<root><login message="SUCCESS" accstat="M"></login></root>)", "Under maintenance", "", ""},
        {R"(<root><login message="SUCCESS" accstat="Q" enctype="ROT13"></login></root>)", "", "", ""},
        // A refusal shows its whole text, spaces and all.
        {R"(<root><login message="FAILURE" desc="Invalid username or password" accstat="Y"></login></root>)", "", "",
         "Invalid username or password"},
        {R"(<root><login message="ERROR"></login></root>)", "", "", "The account service refused the request."},
    };
    for (const auto &c : cases) {
        const QVariantMap reply = element(c.reply);
        EXPECT_EQ(SettingsAccountSection::stateOf(reply), QLatin1String(c.state)) << c.reply;
        EXPECT_EQ(SettingsAccountSection::encryptionOf(reply), QLatin1String(c.encryption)) << c.reply;
        EXPECT_EQ(SettingsAccountSection::refusalOf(reply), QLatin1String(c.refusal)) << c.reply;
    }
}

TEST(SettingsAccountSectionReplies, TheStorageUseNeedsTwoWholeNumbers)
{
    const QString used = TRUtility::formatedFileSizeAsString(quint64(524288));
    const QString total = TRUtility::formatedFileSizeAsString(quint64(1073741824));
    const struct
    {
        const char *reply;
        QString use;
    } cases[] = {
        {R"(<root><login message="SUCCESS" totalquota="1073741824" usedquota="524288"></login></root>)",
         QStringLiteral("%1 of %2 used").arg(used, total)},
        {R"(<root><login message="SUCCESS" totalquota="1073741824" usedquota="0"></login></root>)",
         QStringLiteral("%1 of %2 used").arg(TRUtility::formatedFileSizeAsString(quint64(0)), total)},
        {R"(<root><login message="SUCCESS" totalquota="0" usedquota="524288"></login></root>)",
         QStringLiteral("%1 used, no storage limit").arg(used)},
        {R"(<root><login message="SUCCESS" totalquota="1073741824"></login></root>)", QString()},
        {R"(<root><login message="SUCCESS" totalquota="1073741824" usedquota="-5"></login></root>)", QString()},
        {R"(<root><login message="SUCCESS" totalquota="1 GB" usedquota="5"></login></root>)", QString()},
        {R"(<root><login message="SUCCESS" totalquota="" usedquota="5"></login></root>)", QString()},
        {R"(<root><login message="FAILURE" totalquota="10" usedquota="5"></login></root>)", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsAccountSection::storageUseOf(element(c.reply)), c.use) << c.reply;
}

TEST(SettingsAccountSectionReplies, AWebPageIsAnHttpsAddressWithAHost)
{
    const struct
    {
        QVariantMap reply;
        const char *page; // "" when none is opened
    } cases[] = {
        {{{"message", "SUCCESS"}, {"web_url", "https://web.kavora.test/kavora/desktop/Auto"}}, "https://web.kavora.test/kavora/desktop/Auto"},
        {{{"message", "SUCCESS"}, {"web_url", "http://web.kavora.test/"}}, ""},
        {{{"message", "SUCCESS"}, {"web_url", "file:///etc/passwd"}}, ""},
        {{{"message", "SUCCESS"}, {"web_url", "https:///nohost"}}, ""},
        {{{"message", "SUCCESS"}, {"web_url", "https://alice:secret@web.kavora.test/"}}, ""},
        {{{"message", "SUCCESS"}}, ""},
        {{{"message", "FAILURE"}, {"web_url", "https://web.kavora.test/"}}, ""},
        {{}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsAccountSection::webAddressOf(c.reply, QStringLiteral("web_url")).toString(), QLatin1String(c.page))
            << c.reply.value("web_url").toString().toStdString();
}

class SettingsAccountSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startService());
        section.setOpenURL([this](const QUrl &page) { opened << page; });
        QObject::connect(&section, &SettingsAccountSection::webPageRefused, [this](const QString &reason) { refusals << reason; });
    }
    // The service knows alice's account, with the extra fields given.
    void startService(const QJsonObject &extra = {})
    {
        QJsonObject fields{{QStringLiteral("privateKey"), QStringLiteral("k3y")}, {QStringLiteral("quotaBytes"), 1073741824}};
        for (auto field = extra.begin(); field != extra.end(); ++field)
            fields.insert(field.key(), field.value());
        QString error;
        ASSERT_TRUE(env.startService({{QStringLiteral("alice"), storageServiceAccount(password, fields)}}, &error))
            << qPrintable(error);
        env.writeSettings({{QStringLiteral("ScriptHostAddresses"),
                            QJsonObject{{QStringLiteral("storage.kavora.test"), QStringLiteral("127.0.0.1:%1").arg(env.servicePort())}}}});
    }
    void signIn(const QString &typed)
    {
        section.setUserDetails({{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(typed)}});
    }
    bool refresh()
    {
        bool done = false;
        const auto connection = QObject::connect(&section, &SettingsAccountSection::refreshed, [&] { done = true; });
        section.view()->mAccountRefreshButton->click();
        const bool ended = spinUntil([&] { return done; }, 20000);
        QObject::disconnect(connection);
        return ended;
    }
    QStringList pathsAsked() const
    {
        QStringList paths;
        for (const QJsonObject &request : env.serviceRequests())
            paths << request.value(QStringLiteral("path")).toString();
        return paths;
    }

    const QString password = QStringLiteral("p&w=1 %2");
    AppTestEnvironment env;
    SettingsAccountSection section;
    QList<QUrl> opened;
    QStringList refusals;
};

TEST_F(SettingsAccountSectionTest, ARefreshShowsTheServerStateEncryptionAndUseTheServiceTells)
{
    signIn(password);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(section.view()->mServerValue->text(), QStringLiteral("storage.kavora.test"));
    EXPECT_EQ(section.view()->mStateValue->text(), QStringLiteral("Active"));
    EXPECT_EQ(section.view()->mEncryptionValue->text(), QStringLiteral("Private key"));
    EXPECT_TRUE(section.view()->mStorageUseValue->text().endsWith(
        QStringLiteral("of %1 used").arg(TRUtility::formatedFileSizeAsString(quint64(1073741824)))))
        << qPrintable(section.view()->mStorageUseValue->text());
    EXPECT_TRUE(section.view()->mAccountMessageLabel->text().isEmpty()) << qPrintable(section.view()->mAccountMessageLabel->text());
    EXPECT_TRUE(section.view()->mAccountRefreshButton->isEnabled());
    // The address first, then the state and use of the server it named.
    const QStringList paths = pathsAsked();
    ASSERT_GE(paths.size(), 3);
    EXPECT_EQ(paths.first(), QStringLiteral("/stova/getServerAddress"));
    EXPECT_TRUE(paths.contains(QStringLiteral("/stova/validateAccount")));
    EXPECT_TRUE(paths.contains(QStringLiteral("/stova/getUsedQuota")));
    for (const QJsonObject &request : env.serviceRequests()) {
        EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty());
        EXPECT_EQ(request.value(QStringLiteral("form")).toObject().value(QStringLiteral("pwd")).toString(), QStringLiteral("<matches>"));
    }
    QFile trace(KVAppTrace::path());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    EXPECT_TRUE(traced.contains("getUsedQuota called for user : alice"));
    EXPECT_FALSE(traced.contains(password.toUtf8()));
}

TEST_F(SettingsAccountSectionTest, ARefusedSignInSaysWhyAndAsksNothingMore)
{
    section.view()->mServerValue->setText(QStringLiteral("shown before"));
    signIn(QStringLiteral("wrong"));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(section.view()->mAccountMessageLabel->text(), QStringLiteral("Invalid username or password"));
    EXPECT_EQ(section.view()->mServerValue->text(), QStringLiteral("shown before"));
    EXPECT_EQ(pathsAsked(), QStringList{QStringLiteral("/stova/getServerAddress")});
    // Without an account nothing is asked at all.
    section.setUserDetails({});
    ASSERT_TRUE(refresh());
    EXPECT_EQ(section.view()->mAccountMessageLabel->text(), QStringLiteral("No account is signed in."));
    EXPECT_EQ(pathsAsked().size(), 1);
}

// The service's refusal is its own text: markup in it (a picture of one of
// this computer's files, a link, a layout) is shown as written, not drawn
// into the settings page as if the page said it.
TEST_F(SettingsAccountSectionTest, TheServicesRefusalIsShownAsItsTextNotDrawn)
{
    env.stopService();
    const QString markup = QStringLiteral("<img src=\"file:///etc/hostname\"><a href=\"https://elsewhere.test/\">"
                                          "<b>Sign in again here</b></a> &amp; <table><tr><td>now</td></tr></table>");
    ASSERT_NO_FATAL_FAILURE(startService({{QStringLiteral("validateRefusal"), markup}}));
    signIn(password);
    ASSERT_TRUE(refresh());
    const QLabel *message = section.view()->mAccountMessageLabel;
    EXPECT_EQ(message->text(), markup);
    // What the label lays out is the text as written: drawn as markup (the
    // picture, the table, the tags gone) it takes another size.
    section.view()->resize(560, 320);
    section.view()->ensurePolished();
    const auto laidOut = [&](Qt::TextFormat format) {
        QLabel label(message->parentWidget());
        label.setFont(message->font());
        label.setWordWrap(message->wordWrap());
        label.setTextFormat(format);
        label.setText(markup);
        label.ensurePolished();
        return label.sizeHint();
    };
    ASSERT_NE(laidOut(Qt::RichText), laidOut(Qt::PlainText)) << "the markup would not show";
    EXPECT_EQ(message->sizeHint(), laidOut(Qt::PlainText)) << "the label draws the service's text as markup";
    EXPECT_TRUE(saveScreenshot(section.view(), QStringLiteral("settings-account-service-markup")));
}

TEST_F(SettingsAccountSectionTest, AServiceThatIsGoneIsToldAndTheButtonComesBack)
{
    signIn(password);
    env.stopService();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(section.view()->mAccountMessageLabel->text(), kavora::app::ScriptController::kConnectionFailureMessage);
    EXPECT_TRUE(section.view()->mAccountRefreshButton->isEnabled());
    EXPECT_FALSE(section.isAsking());
}

TEST_F(SettingsAccountSectionTest, TheWebPagesOpenTheAddressesTheServiceGives)
{
    signIn(password);
    section.view()->mWebAccountButton->click();
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty() || !refusals.isEmpty(); }, 20000));
    ASSERT_EQ(opened.size(), 1) << qPrintable(refusals.join(QLatin1Char('\n')));
    EXPECT_EQ(opened.last().path(), QStringLiteral("/kavora/desktop/Auto"));
    section.view()->mSharedItemsButton->click();
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 2 || !refusals.isEmpty(); }, 20000));
    ASSERT_EQ(opened.size(), 2) << qPrintable(refusals.join(QLatin1Char('\n')));
    EXPECT_EQ(opened.last().path(), QStringLiteral("/share/"));
    for (const QUrl &page : opened)
        EXPECT_FALSE(page.toString().contains(QStringLiteral("p&w")));
    // A refused sign-in opens nothing and says why.
    signIn(QStringLiteral("wrong"));
    section.view()->mSharedItemsButton->click();
    ASSERT_TRUE(spinUntil([&] { return !refusals.isEmpty(); }, 20000));
    EXPECT_EQ(refusals.last(), QStringLiteral("Invalid username or password"));
    section.view()->mWebAccountButton->click();
    ASSERT_TRUE(spinUntil([&] { return refusals.size() == 2; }, 20000));
    EXPECT_EQ(refusals.last(), QStringLiteral("Invalid username or password"));
    EXPECT_EQ(opened.size(), 2);
}

} // namespace

TEST(SettingsAccountFilesPaths, ARenameKeepsTheFolderAndTakesOneName)
{
    const struct
    {
        const char *oldPath;
        const char *name;
        const char *renamed; // "" for a name refused
    } cases[] = {
        {"/Docs/a.txt", "b.txt", "/Docs/b.txt"}, {"/a.txt", "b c.txt", "/b c.txt"}, {"a.txt", " b.txt ", "/b.txt"},
        {"/Docs/a.txt", "x/y", ""},             {"/Docs/a.txt", "..", ""},        {"/Docs/a.txt", ".", ""},
        {"/Docs/a.txt", "  ", ""},              {"/Docs/sub/../a.txt", "b", "/Docs/b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsAccountFiles::renamedPath(QLatin1String(c.oldPath), QLatin1String(c.name)), QLatin1String(c.renamed))
            << c.oldPath << " " << c.name;
}

// The file actions of the section ask nothing until they can: not before
// the server is known, not without a path or with a name that is no single
// name, and never for an account with a private key the application does
// not hold.
TEST_F(SettingsAccountSectionTest, TheFileActionsAskNothingTheyCannotAskRightly)
{
    signIn(password);
    SettingsAccountFiles *files = section.files();
    SettingsAccountView *view = section.view();
    const QString local = env.root.filePath(QStringLiteral("home/alice/a.txt"));
    QDir().mkpath(QFileInfo(local).path());
    QFile(local).open(QIODevice::WriteOnly);
    files->chooseFileToSend = [&] { return local; };
    files->chooseFolder = [&] { return QFileInfo(local).path(); };
    files->chooseNewName = [](const QString &) { return QStringLiteral("x/y"); };

    view->mSendFileButton->click();
    EXPECT_EQ(view->mAccountFileMessage->text(), QStringLiteral("The storage server is not known yet: press Refresh."));
    view->mAccountFilePath->clear();
    view->mDownloadFileButton->click();
    EXPECT_EQ(view->mAccountFileMessage->text(), QStringLiteral("Enter the path of a file in your account."));
    view->mAccountFilePath->setText(QStringLiteral("/Docs/a.txt"));
    view->mRenameFileButton->click();
    EXPECT_EQ(view->mAccountFileMessage->text(), QStringLiteral("A new name is one name, without \"/\"."));

    // This account has a private key: known once the refresh has told it.
    ASSERT_TRUE(refresh());
    ASSERT_EQ(view->mEncryptionValue->text(), QStringLiteral("Private key"));
    for (QPushButton *button : {view->mSendFileButton, view->mDownloadFileButton}) {
        view->mAccountFileMessage->clear();
        button->click();
        EXPECT_EQ(view->mAccountFileMessage->text(),
                  QStringLiteral("The files of an account with a private key are sent and fetched by its backups and restores."));
        EXPECT_TRUE(button->isEnabled());
    }
    for (const char *path : {"/stova/uploadFile", "/stova/downloadFile", "/stova/renameFileFolder"})
        EXPECT_TRUE(env.service.requestsTo(QLatin1String(path)).isEmpty()) << path;
}

// The key kind is known only from a validation that answered "DEFAULT" or
// "PRIVATE": one that failed, or named a kind the section does not know,
// leaves it unknown, and an account that may hold a private key gets no file
// action (its file would go without the key). This account has one ("k3y").
TEST_F(SettingsAccountSectionTest, NoFileActionUntilTheValidationToldTheKeyKind)
{
    const struct
    {
        const char *why;
        QJsonObject fault;
    } cases[] = {
        {"a refused validation", QJsonObject{{QStringLiteral("status"), 503}, {QStringLiteral("body"), QStringLiteral("down")}}},
        {"an unknown kind",
         QJsonObject{{QStringLiteral("status"), 200},
                     {QStringLiteral("contentType"), QStringLiteral("text/xml")},
                     {QStringLiteral("body"), QStringLiteral(R"(<root><login message="SUCCESS" accstat="Y" enctype="OTHER"></login></root>)")}}},
    };
    signIn(password);
    SettingsAccountFiles *files = section.files();
    SettingsAccountView *view = section.view();
    const QString local = env.root.filePath(QStringLiteral("home/alice/a.txt"));
    QDir().mkpath(QFileInfo(local).path());
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    files->chooseFileToSend = [&] { return local; };
    files->chooseFolder = [&] { return QFileInfo(local).path(); };
    view->mAccountFilePath->setText(QStringLiteral("/a.txt"));
    for (const auto &c : cases) {
        ASSERT_TRUE(env.service.setReplyFaults(QJsonObject{{QStringLiteral("/stova/validateAccount"), c.fault}})) << c.why;
        ASSERT_TRUE(refresh()) << c.why;
        ASSERT_EQ(view->mServerValue->text(), QStringLiteral("storage.kavora.test")) << c.why;
        for (QPushButton *button : {view->mSendFileButton, view->mDownloadFileButton}) {
            view->mAccountFileMessage->clear();
            button->click();
            EXPECT_EQ(view->mAccountFileMessage->text(), QStringLiteral("The account's encryption is not known yet: press Refresh."))
                << c.why;
        }
    }
    for (const char *path : {"/stova/uploadFile", "/stova/downloadFile"})
        EXPECT_TRUE(env.service.requestsTo(QLatin1String(path)).isEmpty()) << path;
}
