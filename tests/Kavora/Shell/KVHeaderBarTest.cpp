// The header bar's account controls and the one-time web token that opens
// the account's pages signed in.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAccessTokenRequest.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Shell/TabView.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QProgressBar>
#include <QPushButton>
#include <QUrlQuery>

#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// The prefix has to stand at the very start of the reply and in capitals, so "success:" and a
// reply wrapped in HTML give no token. A line end of CR LF or LF is cut from the token, and a
// prefix with nothing behind it counts as no token.
TEST(KVAccessTokenRequest, TakesTheTokenOnlyFromASuccessReply)
{
    const QList<std::pair<QByteArray, QString>> cases = {
        {"SUCCESS:a1b2c3", QStringLiteral("a1b2c3")},
        {"SUCCESS:a1b2c3\r\n", QStringLiteral("a1b2c3")},
        {"SUCCESS:a1b2c3\n", QStringLiteral("a1b2c3")},
        {"SUCCESS:", QString()},
        {"SUCCESS", QString()},
        {"FAILURE:Invalid credentials", QString()},
        {"success:a1b2c3", QString()},
        {"", QString()},
        {"<html>SUCCESS:a1b2c3</html>", QString()},
    };
    for (const auto &[reply, token] : cases)
        EXPECT_EQ(KVAccessTokenRequest::tokenFromReply(reply), token) << reply.constData();
}

TEST(KVAccessTokenRequest, ThePageOfTheAccountKindCarriesOnlyTheToken)
{
    // The token holds & and =. Put into the query unescaped it would come apart into token=t and
    // k=1; decoded again it must be the one pair that went in.
    const QUrl stova = KVAccessTokenRequest::autoSignInPage(QStringLiteral("t&k=1"), true);
    EXPECT_EQ(stova.path(), QStringLiteral("/kavora/desktop/Auto"));
    EXPECT_EQ(QUrlQuery(stova).queryItems(QUrl::FullyDecoded),
              (QList<std::pair<QString, QString>>{{QStringLiteral("token"), QStringLiteral("t&k=1")}}))
        << "a token with form characters stays one field";
    EXPECT_EQ(KVAccessTokenRequest::autoSignInPage(QStringLiteral("t"), false).path(), QStringLiteral("/qmanager/desktop/Auto"));
}

// Takes the pages opened instead of a browser.
class PageCatcher : public QObject
{
    Q_OBJECT
public:
    // QDesktopServices calls the slot by its name for https addresses. That is why the class needs
    // Q_OBJECT, a slot taking a QUrl, and the moc include at the end of the file.
    PageCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // The handler is registered for the whole process, so it has to go before this object does; a
    // page opened later would otherwise be handed to a deleted object.
    ~PageCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// A page asked for as soon as the one before opened (a second menu item
// chosen at once) is asked for too, although the answered connection is
// deleted only later.
TEST(KVAccessTokenRequest, ASecondPageMayBeAskedForAsSoonAsTheFirstOpened)
{
    AppTestEnvironment env;
    QString error;
    ASSERT_TRUE(env.startService({{QStringLiteral("alice"), QJsonObject{{QStringLiteral("password"), QStringLiteral("pw1")}}}}, &error))
        << qPrintable(error);
    PageCatcher browser;
    KVAccessTokenRequest request;
    request.setAccount(QStringLiteral("alice"), QStringLiteral("pw1"), true);
    std::optional<bool> secondSent;
    // finished comes for the second page as well. The optional tells "not asked yet" from "asked
    // and refused", and keeps this slot from asking for a third page.
    QObject::connect(&request, &KVAccessTokenRequest::finished, [&] {
        if (!secondSent)
            secondSent = request.getAccessTokenAndOpenURL(QStringLiteral("referral"), QStringLiteral("trace"));
    });
    ASSERT_TRUE(request.getAccessTokenAndOpenURL(QStringLiteral("upgrade"), QStringLiteral("trace")));
    // Two opened pages can come about only if the request made from inside the finished slot was
    // accepted while the first answer was still being dealt with.
    ASSERT_TRUE(spinUntil([&] { return browser.opened.size() == 2; }, 20000)) << browser.opened.size();
    EXPECT_TRUE(secondSent.value_or(false));
}

TEST(KVAccessTokenRequest, SendsNothingWithoutASignedInAccount)
{
    KVAccessTokenRequest request;
    EXPECT_FALSE(request.getAccessTokenAndOpenURL(QStringLiteral("upgrade"), QStringLiteral("trace")));
    // An account with an empty password is refused like no account at all. The call returns false
    // and isWaiting() stays false, so a refused call leaves no request pending.
    request.setAccount(QStringLiteral("alice"), QString(), true);
    EXPECT_FALSE(request.getAccessTokenAndOpenURL(QStringLiteral("upgrade"), QStringLiteral("trace")));
    EXPECT_FALSE(request.isWaiting());
}

TEST(KVTabViewController, ShortensLongAccountNamesInTheLoginButton)
{
    KVTabViewController controller;
    const QString twentyOne = QStringLiteral("abcdefghij@klmnop.com");
    const QString twentyTwo = QStringLiteral("abcdefghijk@lmnopq.com");
    // The test stands on both sides of the limit, so the lengths are made sure of first. 21
    // characters are shown whole; at 22 the text becomes the first eight, three dots and the last
    // eight, 19 in all, and the tool tip keeps the full name.
    ASSERT_EQ(twentyOne.size(), 21);
    ASSERT_EQ(twentyTwo.size(), 22);
    controller.setAccountName(twentyOne);
    EXPECT_EQ(controller.view()->mLoginButton->text(), twentyOne);
    controller.setAccountName(twentyTwo);
    EXPECT_EQ(controller.view()->mLoginButton->text(), QStringLiteral("abcdefgh...nopq.com"));
    EXPECT_EQ(controller.view()->mLoginButton->toolTip(), twentyTwo);
}

TEST(KVTabViewController, OffersUpgradeOnlyToAccountsThatCanBuyMoreRoom)
{
    struct Case
    {
        QString plan;
        bool storage;
        bool privateCloud;
        bool upgrade;
        bool quotaBar;
    };
    // In these rows Upgrade shows for a storage account outside a private cloud whose plan is
    // neither SubAccount nor Unlimited, an empty plan counting like Personal. The quota bar
    // depends on the private cloud alone. The last row repeats the first, to show that what the
    // two private-cloud rows hid comes back on the same controller.
    const QList<Case> cases = {
        {QStringLiteral("Personal"), true, false, true, true},    {QString(), true, false, true, true},
        {QStringLiteral("MobileOnly"), true, false, true, true},  {QStringLiteral("SubAccount"), true, false, false, true},
        {QStringLiteral("Unlimited"), true, false, false, true},  {QStringLiteral("Personal"), false, false, false, true},
        {QStringLiteral("Personal"), true, true, false, false},   {QStringLiteral("MobileOnly"), true, true, false, false},
        {QStringLiteral("Personal"), true, false, true, true},
    };
    KVTabViewController controller;
    // A child widget counts as visible only while its window is shown, so the view has to be up
    // before isVisible() says anything about the buttons.
    controller.view()->show();
    for (const Case &c : cases) {
        controller.setButtonFrameAccordingToUserType(c.plan, c.storage, c.privateCloud);
        EXPECT_EQ(controller.view()->mUpgradeButton->isVisible(), c.upgrade) << qPrintable(c.plan) << c.storage << c.privateCloud;
        EXPECT_EQ(controller.view()->mQuotaProgressIndicator->isVisible(), c.quotaBar) << qPrintable(c.plan) << c.privateCloud;
        EXPECT_TRUE(controller.view()->mViewLogsButton->isVisible());
    }
}

TEST(KVTabViewController, TheWorkspacePanelIsNeverShownToASubAccount)
{
    KVTabViewController controller;
    controller.view()->show();
    // The sub-account comes first, so that the second round also shows that the panel hidden for
    // it can return for an ordinary account.
    for (const bool subAccount : {true, false}) {
        controller.setSubAccount(subAccount);
        controller.enableScheduleEventButtons();
        EXPECT_EQ(controller.view()->viewWorkSpace->isVisible(), !subAccount);
        // The changes-saved notice takes the panel's place while it shows.
        controller.setSaveChangesBoxHidden(false);
        EXPECT_TRUE(controller.view()->mSaveChangesNotifyBox->isVisible());
        EXPECT_FALSE(controller.view()->viewWorkSpace->isVisible());
        controller.view()->mSaveChangesCloseButton->click();
        EXPECT_FALSE(controller.view()->mSaveChangesNotifyBox->isVisible());
        // Closing the notice may not simply bring the panel back: for a sub-account it has to stay
        // hidden.
        EXPECT_EQ(controller.view()->viewWorkSpace->isVisible(), !subAccount);
        EXPECT_FALSE(controller.view()->mSchedulerMiniHeading->isVisible()) << "no empty summary before the scheduler answers";
        controller.setSchedulerMiniHeadingString(QStringLiteral("Next Scheduled Event"), QString());
        EXPECT_TRUE(controller.view()->mSchedulerMiniHeading->isVisible());
        controller.onDisconnectDisableNextSch();
        EXPECT_FALSE(controller.view()->viewWorkSpace->isVisible());
        EXPECT_FALSE(controller.view()->mSchedulerMiniHeading->isVisible());
    }
    // The loop left the controller disconnected, so a summary that arrives late must not bring the
    // heading up again.
    controller.setSchedulerMiniHeadingString(QStringLiteral("Next Scheduled Event"), QString());
    EXPECT_FALSE(controller.view()->mSchedulerMiniHeading->isVisible()) << "signed out";
}

// The changes-saved notice says its word and goes, each save showing it
// for the whole time again.
TEST(KVTabViewController, TheChangesSavedNoticeGoesByItself)
{
    KVTabViewController controller;
    controller.view()->show();
    QWidget *notice = controller.view()->mSaveChangesNotifyBox;
    QElapsedTimer shown;
    controller.setSaveChangesBoxHidden(false);
    shown.start();
    ASSERT_TRUE(notice->isVisible());
    // A condition that stays false turns spinUntil into a plain wait during which the notice's
    // timer can still run.
    spinUntil([] { return false; }, KVTabViewController::kSavedNoticeMs / 2);
    controller.setSaveChangesBoxHidden(false);
    // About half of kSavedNoticeMs has passed here. If the second save did not restart the timer,
    // the notice would go half a period later, well below the bound checked next, which allows 200
    // ms for coarse timers.
    const qint64 again = shown.elapsed();
    ASSERT_TRUE(spinUntil([&] { return !notice->isVisible(); }, 3 * KVTabViewController::kSavedNoticeMs));
    EXPECT_GE(shown.elapsed() - again, KVTabViewController::kSavedNoticeMs - 200) << "the second save showed it for its own time";
    EXPECT_LE(KVTabViewController::kSavedNoticeMs, 8000) << "a few seconds";
}

// Choosing a page changes the look of its row and moves no row of the
// side bar; nothing in the bar scrolls sideways.
TEST(KVTabViewController, ChoosingAPageMovesNoRowOfTheSideBar)
{
    KVTabViewController controller;
    QWidget *window = controller.view();
    window->resize(900, 600);
    window->show();
    QListWidget *list = controller.view()->mTableView;
    const QStringList titles = {QStringLiteral("Backup"), QStringLiteral("Restore"), QStringLiteral("Scheduler"),
                                QStringLiteral("Devar Ereze"), QStringLiteral("Settings"), QStringLiteral("Logs"),
                                QStringLiteral("Network Drives")};
    QList<KVTabViewController::Page> pages;
    for (const QString &title : titles)
        pages.append({new QWidget, title});
    controller.setControllers(pages);
    ASSERT_EQ(list->count(), titles.size());
    controller.selectRow(0);
    QCoreApplication::processEvents();
    // Position and size of the rows are both compared, so a chosen row that grew by one pixel
    // would show itself and would also shift the rows below it.
    const auto rowPlaces = [&] {
        QList<QRect> places;
        for (int row = 0; row < list->count(); ++row)
            places << list->visualItemRect(list->item(row));
        return places;
    };
    const QList<QRect> first = rowPlaces();
    for (int row = 1; row < list->count(); ++row) {
        controller.selectRow(row);
        // A selection may merely schedule a new layout. Processing the events carries it out;
        // measured earlier, the old places would be compared with themselves.
        QCoreApplication::processEvents();
        EXPECT_EQ(rowPlaces(), first) << "choosing " << qPrintable(titles.at(row));
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << qPrintable(titles.at(row));
    }
}

TEST(KVTabViewController, TheSchedulerHeadingNamesTheAccountOfARunningOrPausedJob)
{
    const QString user = QStringLiteral("alice@example.com: alice");
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("Scheduled backup..."), QStringLiteral("Scheduled backup is paused for the account '%1'.")},
        {QStringLiteral("Scheduled backup is in progress..."), QStringLiteral("Scheduled backup is in progress for the account '%1'.")},
        {QStringLiteral("Scheduled restore..."), QStringLiteral("Scheduled restore is paused for the account '%1'.")},
        {QStringLiteral("Scheduled restore is in progress..."), QStringLiteral("Scheduled restore is in progress for the account '%1'.")},
        {QStringLiteral("Next Scheduled Event"), QString()},
    };
    for (const auto &[heading, tip] : cases) {
        // arg() on a pattern without a place marker prints a warning, so a heading without a tip
        // is compared with an empty string directly.
        EXPECT_EQ(KVTabViewController::schedulerHeadingToolTip(heading, user), tip.isEmpty() ? QString() : tip.arg(user))
            << qPrintable(heading);
        EXPECT_TRUE(KVTabViewController::schedulerHeadingToolTip(heading, QString()).isEmpty()) << "no job, no tool tip";
    }
}

} // namespace

#include "KVHeaderBarTest.moc"
