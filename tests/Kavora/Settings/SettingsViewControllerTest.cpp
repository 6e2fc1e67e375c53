// The settings tab's deduplication choice while a backup runs: the change
// would restart the backup, so it is saved only when the user agrees; "No"
// ends the save with nothing sent or written and the stored choice shown.
#include "AppTestEnvironment.h"
#include "KVAppUser.h"
#include "PropertyList.h"
#include "SettingsViewController.h"

#include <QCheckBox>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

class SettingsViewControllerTest : public ::testing::Test
{
protected:
    SettingsViewControllerTest()
        : settings([this](const QVariantMap &message) { sent << message; }, QStringLiteral("acc"), QStringLiteral("alice"))
    {
        // The daemon's answer: the account deduplicates, the processor is not spared.
        settings.didReceiveDaemonSetting(QStringLiteral("DeduplicationSettings"),
                                         {{QStringLiteral("Action"), QStringLiteral("Get")},
                                          {QStringLiteral("Status"), QStringLiteral("Success")},
                                          {QStringLiteral("Allowed"), true},
                                          {QStringLiteral("OptimizeCpu"), false}});
        settings.setBackupRunning([this] { return running; });
        settings.setAsk([this](const QString &question) {
            questions << question;
            return yes;
        });
    }

    QList<QVariantMap> sentOf(const QString &type, const QString &action) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &message : sent)
            if (message.value(QStringLiteral("type")) == type
                && message.value(QStringLiteral("data")).toMap().value(QStringLiteral("Action")) == action)
                found << message.value(QStringLiteral("data")).toMap();
        return found;
    }

    AppTestEnvironment environment;
    QList<QVariantMap> sent;
    QStringList questions;
    bool running = false;
    bool yes = false;
    SettingsViewController settings;
};

TEST_F(SettingsViewControllerTest, ADeduplicationChangeDuringABackupIsSavedOnlyWhenTheUserAgrees)
{
    struct Case
    {
        const char *name;
        bool running;
        bool yes;
        bool saved;
        int questions;
    };
    for (const Case &c : {Case{"no backup runs", false, false, true, 0}, Case{"a backup runs, yes", true, true, true, 1},
                          Case{"a backup runs, no", true, false, false, 1}}) {
        SCOPED_TRACE(c.name);
        sent.clear();
        questions.clear();
        running = c.running;
        yes = c.yes;
        QCheckBox *optimize = settings.generalView()->optimizeCPU;
        optimize->setChecked(!optimize->isChecked());
        const bool wanted = optimize->isChecked();
        const int threshold = settings.generalView()->mNotifyFailureTextField->value() % 10 + 1;
        settings.generalView()->mNotifyFailureTextField->setValue(threshold);
        settings.saveChanges();
        EXPECT_EQ(questions.size(), c.questions);
        const QList<QVariantMap> saves = sentOf(QStringLiteral("DeduplicationSettings"), QStringLiteral("Save"));
        ASSERT_EQ(saves.size(), c.saved ? 1 : 0);
        if (c.saved) {
            EXPECT_EQ(saves.first().value(QStringLiteral("OptimizeCpu")).toBool(), wanted);
            // As the daemon answers the save.
            settings.didReceiveDaemonSetting(QStringLiteral("DeduplicationSettings"),
                                             {{QStringLiteral("Action"), QStringLiteral("Save")},
                                              {QStringLiteral("Status"), QStringLiteral("Success")},
                                              {QStringLiteral("Allowed"), true},
                                              {QStringLiteral("OptimizeCpu"), wanted}});
        } else {
            EXPECT_FALSE(PropertyList::readFile(KVAppUser::homePath(QStringLiteral("AppDefaultSettings")))
                             .toMap()
                             .value(QStringLiteral("acc"))
                             .toMap()
                             .value(QStringLiteral("NotifyFaiulreValue"))
                             .toInt() == threshold)
                << "nothing of the tab was written";
            EXPECT_NE(settings.generalView()->optimizeCPU->isChecked(), wanted) << "the stored choice is shown again";
            EXPECT_TRUE(sentOf(QStringLiteral("BandwidthSettings"), QStringLiteral("Save")).isEmpty());
        }
    }
}

} // namespace
