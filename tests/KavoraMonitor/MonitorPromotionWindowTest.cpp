// The service's offer window: what it shows of the offer and the account,
// and which page its button may open.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/Shell/KVPromotionWindow.h"
#include "tests/Kavora/Support/OpenedUrls.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Only an https page is opened; an offer without one keeps its button off.
// A quota not yet counted is left out rather than shown as nothing of
// nothing.
TEST(MonitorPromotionWindow, TheButtonOpensOnlyAnHttpsPageAndAnUncountedQuotaIsLeftOut)
{
    AppTestEnvironment env;
    OpenedUrls opened(QStringLiteral("https"));
    KVPromotionWindow window;
    const struct {
        const char *link;
        bool enabled;
    } cases[] = {
        {"https://kavora.test/offer?a=1", true},
        {"http://kavora.test/offer", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto &c : cases) {
        window.displayDesktopNotificationWithData({{QStringLiteral("Username"), QStringLiteral("bob")},
                                                   {QStringLiteral("UsedQuota"), QStringLiteral("2 GB")},
                                                   {QStringLiteral("TotalQuota"), QStringLiteral("10 GB")},
                                                   {QStringLiteral("PercentageQuota"), QStringLiteral("20")},
                                                   {QStringLiteral("TITLE"), QStringLiteral("More space")},
                                                   {QStringLiteral("desc"), QStringLiteral("Twice the space.")},
                                                   {QStringLiteral("Button_LINK"), QLatin1String(c.link)}});
        QPushButton *button = window.findChild<QPushButton *>(QStringLiteral("upgradeButton"));
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.link;
        const qsizetype before = opened.opened.size();
        window.openNotificationURL();
        EXPECT_EQ(opened.opened.size(), before + (c.enabled ? 1 : 0)) << c.link;
    }
    EXPECT_EQ(opened.opened, QList<QUrl>{QUrl(QStringLiteral("https://kavora.test/offer?a=1"))});
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("quotaText"))->text(), QStringLiteral("2 GB of 10 GB used"));
    EXPECT_EQ(window.findChild<QProgressBar *>(QStringLiteral("quotaLevelIndicator"))->value(), 20);
    EXPECT_TRUE(window.findChild<QLabel *>(QStringLiteral("quotaText"))->isVisibleTo(&window));

    window.displayDesktopNotificationWithData({{QStringLiteral("UsedQuota"), QStringLiteral("0.0 bytes")},
                                               {QStringLiteral("TotalQuota"), QStringLiteral("0.0 bytes")},
                                               {QStringLiteral("TITLE"), QStringLiteral("News")},
                                               {QStringLiteral("desc"), QStringLiteral("Read on.")}});
    EXPECT_FALSE(window.findChild<QLabel *>(QStringLiteral("quotaText"))->isVisibleTo(&window));
    EXPECT_FALSE(window.findChild<QProgressBar *>(QStringLiteral("quotaLevelIndicator"))->isVisibleTo(&window));
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("titleMessage"))->text(), QStringLiteral("News"));
}

} // namespace


namespace {

// A label shows its text as it stands: as plain text, or as text that
// holds nothing a label would read as markup.
bool showsAsWritten(const QLabel *label)
{
    return label->textFormat() == Qt::PlainText || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// What the service writes into its offer is text, not markup: a picture of
// this computer's, a link or a form drawn by the service's reply would put
// words in the monitor's window that are not the offer's.
TEST(MonitorPromotionWindow, TheServicesMarkupIsShownAsItsTextNotDrawn)
{
    AppTestEnvironment env;
    KVPromotionWindow window;
    const QString title = QStringLiteral("<img src=\"file:///etc/hostname\"><b>Your account is locked</b>");
    const QString desc = QStringLiteral("<a href=\"https://elsewhere.test/\">Sign in again here</a> &amp; <i>now</i>");
    const QString user = QStringLiteral("<font color=red>admin</font>");
    const QString quota = QStringLiteral("<h1>0 bytes</h1> of <table><tr><td>10 GB</td></tr></table> used");
    window.displayDesktopNotificationWithData({{QStringLiteral("Username"), user},
                                               {QStringLiteral("QuotaText"), quota},
                                               {QStringLiteral("TotalQuota"), QStringLiteral("10 GB")},
                                               {QStringLiteral("TITLE"), title},
                                               {QStringLiteral("desc"), desc}});
    const struct {
        const char *label;
        QString text;
    } shown[] = {{"titleMessage", title}, {"descMessage", desc}, {"usernameTextField", user}, {"quotaText", quota}};
    for (const auto &row : shown) {
        SCOPED_TRACE(row.label);
        const QLabel *label = window.findChild<QLabel *>(QLatin1String(row.label));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), row.text);
        EXPECT_TRUE(showsAsWritten(label)) << "the label reads the service's text as markup";
    }
    EXPECT_TRUE(saveScreenshot(&window, QStringLiteral("monitor-promotion-window-markup")));
}

} // namespace
