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

