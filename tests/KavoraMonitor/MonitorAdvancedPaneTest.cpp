// The monitor's advanced pane: the automatic archive cleanup of the
// account, in the account's entries of the user's settings file.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/Shell/KVMonitorAdvancedPane.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

class MonitorAdvancedPane : public ::testing::Test
{
protected:
    AppTestEnvironment env;
    KVMonitorAdvancedPane pane{env.home()};

    QString settingsPath() const { return TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {env.home()}); }
    QVariantMap stored(const QString &account) const
    {
        return PropertyList::readFile(settingsPath()).toMap().value(account).toMap();
    }
    void store(const QVariantMap &all)
    {
        QDir().mkpath(QFileInfo(settingsPath()).path());
        ASSERT_TRUE(PropertyList::writeFile(settingsPath(), all));
    }
    // Ticks the cleanup box and answers its question.
    void switchOn(QMessageBox::StandardButton answer)
    {
        pane.automaticSyncButton->click();
        ASSERT_TRUE(spinUntil([&] { return pane.question() && pane.question()->isVisible(); }, 5000));
        pane.question()->button(answer)->click();
    }
};

// A storage account without values shows 30 days and 5 %, another account
// has no interval or limit of its own and stores none; what else the
// account's entry holds is kept.
TEST_F(MonitorAdvancedPane, TheAccountsValuesAreShownAndStoredBesideItsOtherSettings)
{
    store({{QStringLiteral("bob"), QVariantMap{{QStringLiteral("Partial File Exclusion"), QVariantMap{{QStringLiteral("tmp"), 1}}},
                                               {QStringLiteral("mNumberOfDays"), 0}}},
           {QStringLiteral("carol"), QVariantMap{{QStringLiteral("AutomaticSync"), true}}}});
    pane.loadPrefrences(QStringLiteral("bob"), true);
    EXPECT_FALSE(pane.automaticSyncButton->isChecked());
    EXPECT_EQ(pane.mNumberOfDays->value(), 30) << "0 reads as 30";
    EXPECT_EQ(pane.mPercentageOfFiles->value(), 5);
    EXPECT_TRUE(pane.mNumberOfDays->isVisibleTo(&pane));
    EXPECT_FALSE(pane.isChanged());
    switchOn(QMessageBox::Yes);
    pane.mPercentageOfFiles->setValue(12);
    QString reason;
    ASSERT_TRUE(pane.savePreferences(&reason)) << qPrintable(reason);
    const QVariantMap bob = stored(QStringLiteral("bob"));
    EXPECT_TRUE(bob.value(QStringLiteral("AutomaticSync")).toBool());
    EXPECT_EQ(bob.value(QStringLiteral("mNumberOfDays")).toInt(), 30);
    EXPECT_EQ(bob.value(QStringLiteral("mPercentageOfFiles")).toInt(), 12);
    EXPECT_TRUE(bob.value(QStringLiteral("Partial File Exclusion")).toMap().contains(QStringLiteral("tmp")));

    pane.loadPrefrences(QStringLiteral("carol"), false);
    EXPECT_TRUE(pane.automaticSyncButton->isChecked());
    EXPECT_FALSE(pane.mNumberOfDays->isVisibleTo(&pane));
    pane.automaticSyncButton->click();
    EXPECT_TRUE(!pane.question() || !pane.question()->isVisible()) << "switching off asks nothing";
    ASSERT_TRUE(pane.savePreferences(&reason)) << qPrintable(reason);
    const QVariantMap carol = stored(QStringLiteral("carol"));
    EXPECT_FALSE(carol.value(QStringLiteral("AutomaticSync")).toBool());
    EXPECT_FALSE(carol.contains(QStringLiteral("mNumberOfDays")));
}

// "No" to the question leaves the cleanup off and nothing to store.
TEST_F(MonitorAdvancedPane, DecliningTheQuestionLeavesTheCleanupOff)
{
    pane.loadPrefrences(QStringLiteral("bob"), true);
    switchOn(QMessageBox::No);
    EXPECT_FALSE(pane.automaticSyncButton->isChecked());
    EXPECT_FALSE(pane.isChanged());
}

// Without an account, or with a settings file that is not a dictionary,
// nothing is written and the user is told why.
TEST_F(MonitorAdvancedPane, NothingIsWrittenWithoutAnAccountOrOverAnUnreadableFile)
{
    QString reason;
    EXPECT_FALSE(pane.savePreferences(&reason));
    EXPECT_EQ(reason, QStringLiteral("No account is signed in."));
    EXPECT_FALSE(QFile::exists(settingsPath()));

    QDir().mkpath(QFileInfo(settingsPath()).path());
    QFile broken(settingsPath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<plist><dict><key>bob");
    broken.close();
    pane.loadPrefrences(QStringLiteral("bob"), true);
    switchOn(QMessageBox::Yes);
    EXPECT_FALSE(pane.savePreferences(&reason));
    EXPECT_TRUE(reason.contains(QLatin1String("could not be read"))) << qPrintable(reason);
    QFile after(settingsPath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("<plist><dict><key>bob"));
}

} // namespace
