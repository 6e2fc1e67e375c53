// Turning Devar Ereze on when the service refuses: the page says why and what
// to do, not only that it failed.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/DevarEreze/SyncView.h"
#include "Kavora/DevarEreze/SyncViewController.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Each case starts a service with one account, stores alice's login in her plist and presses the
// page's button; the message label then shows which refusal came back. In the first case both
// passwords are "pw1" and the plan is the obstacle; in the second the service holds "pw2" against
// a stored "pw1".
TEST(SyncEnableReason, ThePageSaysWhySyncCouldNotBeTurnedOn)
{
    const struct
    {
        const char *name;
        QJsonObject account;
        const char *storedPassword;
        const char *says;
    } cases[] = {
        {"an account without sync in its plan", QJsonObject{{"password", "pw1"}, {"server", "storage.kavora.test"}}, "pw1",
         "Devar Ereze is not part of this account's plan."},
        {"a password changed on the web since the sign-in", QJsonObject{{"password", "pw2"}, {"server", "storage.kavora.test"}}, "pw1",
         "The account's name or password was refused."},
    };
    for (const auto &c : cases) {
        // Adds the case's name to any failure below, as the checks do not give it themselves.
        SCOPED_TRACE(c.name);
        // A new home and service per case, so no login or account carries over.
        AppTestEnvironment env;
        QString error;
        ASSERT_TRUE(env.startService({{QStringLiteral("alice"), c.account}}, &error)) << qPrintable(error);
        const QString login = env.home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QDir().mkpath(QFileInfo(login).path());
        // The table holds the plain password; the login file keeps it encrypted.
        ASSERT_TRUE(PropertyList::writeFile(login, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                                               {QStringLiteral("KavoraPassword"),
                                                                KVStringExtensions::encryptedString(QLatin1String(c.storedPassword))}}));
        SyncViewController page(QStringLiteral("alice"));
        page.syncClicked();
        // The click below is meant to turn sync on, so the page must not be enabled already.
        ASSERT_NE(page.state(), SyncViewController::Enabled);
        page.view()->mSyncStatusButton->click();
        QLabel *message = page.view()->mMessageLabel;
        // "Setting up Devar Ereze..." stands while the service is asked.
        ASSERT_TRUE(spinUntil([&] { return !message->text().isEmpty() && !message->text().startsWith(QLatin1String("Setting up")); },
                              20000));
        // Just the beginning is compared: the reason comes first and the advice after it is left
        // open.
        EXPECT_TRUE(message->text().startsWith(QLatin1String(c.says))) << qPrintable(message->text());
        EXPECT_NE(page.state(), SyncViewController::Enabled);
        KVAppUser::set(QString(), QString());
    }
}

} // namespace
