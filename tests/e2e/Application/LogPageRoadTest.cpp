// The log page in the application with the real daemon: a backup started
// from the backup page appears in the Logs tab once it ends, newest first,
// and its session log opens below the list; a damaged record in the day's
// index is skipped with a trace line while the rest is shown.
#include "ApplicationRoadFixture.h"
#include "KVAppTrace.h"
#include "KVMainController.h"
#include "KVMainWindow.h"
#include "KVTabViewController.h"
#include "LogManager.h"
#include "LogView.h"
#include "LogViewController.h"
#include "LoginView.h"
#include "LoginViewController.h"
#include "SpinUntil.h"
#include "TabView.h"

#include <QDate>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>

namespace {

class LogPage : public ApplicationRoadFixture
{
protected:
    QString appTrace() const { return QString::fromUtf8(readAll(KVAppTrace::path())); }
};

TEST_F(LogPage, FinishedBackupAppearsAndItsSessionLogOpens)
{
    addFile(QStringLiteral("report.txt"), QByteArray(4096, 'r'));
    signIn();
    startDaemon();
    KVMainController controller;
    QList<QVariantMap> routed;
    QObject::connect(&controller, &KVMainController::progressRouted, [&](const QVariantMap &report) { routed << report; });
    controller.awakeFromNib();
    LoginView *form = controller.loginViewController()->view();
    if (!controller.isLoginCompleted() && form->mUsernameField->isEnabled()) {
        form->mUsernameField->setText(kAccount);
        form->mPasswordField->setText(QStringLiteral("pw1"));
        form->mLoginButton->click();
    }
    ASSERT_TRUE(spinUntil([&] { return controller.isLoginCompleted() && controller.connected(); }, 30000))
        << qPrintable(form->mErrorLabel->text());
    TabView *tabs = controller.tabViewController()->view();
    tabs->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(routed.cbegin(), routed.cend(), [](const QVariantMap &r) { return r.value(QStringLiteral("progressType")).toInt() == 6; });
    }, 90000)) << "no completion report; " << routed.size() << " reports";

    // The daemon wrote today's index; a record cut short lies before its own.
    const QString index = LogManager::currentLogsPath() + QLatin1Char('/')
                          + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml");
    ASSERT_TRUE(spinUntil([&] { return readAll(index).contains("</record>"); }, 20000)) << qPrintable(index);
    QByteArray written = readAll(index);
    written.insert(written.indexOf("<record>"), "<record>\n<datetime>broken</datetime><optype>1</opt\n");
    root.writeFile(index.mid(root.path().size() + 1), written);

    const int logsRow = int(controller.tabViewController()->rowTitles().indexOf(QStringLiteral("Logs")));
    ASSERT_GE(logsRow, 0);
    controller.tabViewController()->selectRow(logsRow);
    LogView *page = controller.logViewController()->view();
    ASSERT_EQ(controller.tabViewController()->currentPage(), page);
    ASSERT_TRUE(spinUntil([&] { return page->mTableView->rowCount() == 1; }, 10000)) << page->mTableView->rowCount();
    EXPECT_EQ(page->mTableView->item(0, 0)->text(), QStringLiteral("Backup"));
    EXPECT_EQ(page->mTableView->item(0, 4)->text(), QStringLiteral("1"));
    ASSERT_TRUE(spinUntil([&] { return appTrace().contains(QStringLiteral("skipped 1 damaged record(s), read 1")); }, 5000));

    page->mTableView->selectRow(0);
    EXPECT_EQ(page->mTabView->currentWidget(), page->mSummaryTab);
    EXPECT_TRUE(page->mSummaryView->toPlainText().contains(QLatin1String("Files backed up now: 1")))
        << qPrintable(page->mSummaryView->toPlainText());
    const QString details = page->mDetailView->toPlainText();
    EXPECT_FALSE(details.isEmpty());
    EXPECT_TRUE(details.contains(QLatin1String("Operation type: Interactive backup"))) << qPrintable(details);
    EXPECT_TRUE(details.contains(home() + QStringLiteral("/Data"))) << qPrintable(details);
    EXPECT_TRUE(saveScreenshot(controller.mainWindow(), QStringLiteral("log-after-backup")));
}

} // namespace
