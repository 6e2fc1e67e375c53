// The user's switch of web access (the dashboard's management of this
// computer). The user's choice per account lives in the web-management
// state file; the keep-alive marker of the account's kind mirrors it while
// the account is signed in, and the daemon, told of each change, switches
// the account's dashboard connection to follow the marker. Everything here
// is the desktop user's own: the files are in her home and written with
// her rights.
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

namespace {

QString homePath(const char *key, const QString &home)
{
    return QDir::cleanPath(TRLocalizedPath(QLatin1String(key), {home}));
}

} // namespace

QString KavoraMonitorController::webManagementStatePath() const
{
    return homePath("WebmanagementFilePath", mEnvironment.home);
}

bool KavoraMonitorController::isMobileOnlyPlan() const
{
    return PropertyList::readFile(pathForApplicationFile(45)).toMap().value(QStringLiteral("plan_type")).toString()
           == QLatin1String("MobileOnly");
}

// The marker of the account's kind: written empty to switch on, removed to
// switch off. The daemon believes only a plain file of the user's own.
void KavoraMonitorController::setKeepAlive(bool on, bool stova) const
{
    const QString path = homePath(stova ? "KeepAlive" : "RsyncKeepAlive", mEnvironment.home);
    if (!on) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.commit())
        KVMonitorTrace::log(QStringLiteral("The web access marker could not be written: %1").arg(file.errorString()));
}

// Item 310: a storage-service account shows the setting in its title, any
// other in its check mark.
void KavoraMonitorController::showWebAccess(bool on)
{
    QAction *item = mItems.value(kTagWebManagement);
    item->setCheckable(!isStovaAccount());
    if (isStovaAccount()) {
        item->setText(TRLocalizedString(on ? QStringLiteral("Disable Web Access") : QStringLiteral("Enable Web Access")));
    } else {
        item->setText(TRLocalizedString(QStringLiteral("Remote Manage")));
        item->setChecked(on);
    }
}

void KavoraMonitorController::switchWebAccessOff()
{
    showWebAccess(false);
    setKeepAlive(false, isStovaAccount());
}

QString KavoraMonitorController::setWebManagementState()
{
    mUserDetails = PropertyList::readFile(pathForApplicationFile(4)).toMap();
    const QString account = mUserDetails.value(QStringLiteral("KavoraUsername")).toString();
    QAction *item = mItems.value(kTagWebManagement);
    if (account.isEmpty()) {
        item->setEnabled(false);
        setKeepAlive(false, true);
        setKeepAlive(false, false);
        return {};
    }
    if (isMobileOnlyPlan())
        switchWebAccessOff();
    else if (!isStovaAccount())
        item->setText(TRLocalizedString(QStringLiteral("Remote Manage")));
    item->setEnabled(true);
    enableWebManagementForFirstTimeLoginforUser(account);
    return account;
}

// A new account starts with web access on.
void KavoraMonitorController::enableWebManagementForFirstTimeLoginforUser(const QString &account)
{
    QVariantMap states = PropertyList::readFile(webManagementStatePath()).toMap();
    if (states.contains(account))
        return;
    states.insert(account, QStringLiteral("1"));
    QDir().mkpath(QFileInfo(webManagementStatePath()).path());
    PropertyList::writeFile(webManagementStatePath(), states);
}

void KavoraMonitorController::writeWebManagementState(bool on, const QString &account)
{
    QVariantMap states = PropertyList::readFile(webManagementStatePath()).toMap();
    states.insert(account, on ? QStringLiteral("1") : QStringLiteral("0"));
    QDir().mkpath(QFileInfo(webManagementStatePath()).path());
    if (!PropertyList::writeFile(webManagementStatePath(), states))
        KVMonitorTrace::log(QStringLiteral("The web access state could not be written"));
}

// What the application left for the account: changed credentials ("2")
// switch an account that was on off and ask for a new sign-in; "3" and "4"
// switch it off.
bool KavoraMonitorController::webManagementQuit(bool launch)
{
    const QString temporary = homePath("WebmanagementFilePathTemp", mEnvironment.home);
    if (QFile::exists(temporary)) {
        const QString state =
            PropertyList::readFile(temporary).toMap().value(mAccount).toMap().value(QStringLiteral("User_State")).toString();
        if (state == QLatin1String("3") || state == QLatin1String("4")) {
            writeWebManagementState(false, mAccount);
            launch = false;
        } else if (state == QLatin1String("2")
                   && PropertyList::readFile(webManagementStatePath()).toMap().value(mAccount).toString() == QLatin1String("1")) {
            writeWebManagementState(false, mAccount);
            alert(TRFormatTemplate(TRLocalizedString(QStringLiteral("Authentication failed. Login to %@ with your updated credentials.")),
                                   {TRLocalizedString(QStringLiteral("ApplicationFullName"))}));
            launch = false;
        }
    }
    return isStovaAccount() || launch;
}

// At start and with every quota check: the marker and item 310 follow the
// user's choice for the signed-in account.
void KavoraMonitorController::checkWebmanagementState()
{
    if (setWebManagementState().isEmpty())
        return;
    const QVariantMap states = PropertyList::readFile(webManagementStatePath()).toMap();
    if (isMobileOnlyPlan()) {
        switchWebAccessOff();
        return;
    }
    if (!states.contains(mAccount)) {
        webManagementQuit(false);
        switchWebAccessOff();
        return;
    }
    // The application's note may switch the account off first; the choice
    // is read again after it, so that it holds in this very check.
    const bool mayLaunch = states.value(mAccount).toString() == QLatin1String("1") && webManagementQuit(true);
    const QString state = PropertyList::readFile(webManagementStatePath()).toMap().value(mAccount).toString();
    if (state == QLatin1String("1") && mayLaunch) {
        // A support installation switches on only from the menu, once asked.
        if (TRUtility::isMagicFileExists())
            return;
        showWebAccess(true);
        if (isStovaAccount() || !isDisconnnectedUser(mAccount))
            setKeepAlive(true, isStovaAccount());
    } else if (state == QLatin1String("1") || state == QLatin1String("0")) {
        switchWebAccessOff();
    }
}

void KavoraMonitorController::webManagement()
{
    const QString application = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    if (mAccount.isEmpty()) {
        alert(TRFormatTemplate(TRLocalizedString(QStringLiteral("Login to the %@ application and enable the Remote Manage feature.")),
                               {application}));
        return;
    }
    if (isMobileOnlyPlan()) {
        offerUpgradeOfMobileOnlyPlan();
        switchWebAccessOff();
        return;
    }
    QAction *item = mItems.value(kTagWebManagement);
    // Choosing a checkable item flipped its check mark; it shows the
    // switch's state only once the flow below decides it.
    if (item->isCheckable())
        item->setChecked(!item->isChecked());
    const bool off = item->text() != TRLocalizedString(QStringLiteral("Disable Web Access")) && !item->isChecked();
    if (off)
        enableWebAccess();
    else
        disableWebAccess();
}

void KavoraMonitorController::enableWebAccess()
{
    if (!webManagementQuit(true)) {
        switchWebAccessOff();
        SendEnableDisableMessageForRemoteManage(false);
        return;
    }
    const auto switchOn = [this] {
        showWebAccess(true);
        setKeepAlive(true, isStovaAccount());
        writeWebManagementState(true, mAccount);
        SendEnableDisableMessageForRemoteManage(true);
    };
    if (!TRUtility::isMagicFileExists()) {
        switchOn();
        return;
    }
    askAboutWebAccess(QStringLiteral("supportInstallationQuestion"),
                      TRLocalizedString(QStringLiteral("THIS APPLICATION HAS BEEN CONFIGURED FOR INTERNAL SUPPORT USE.\nWould you "
                                                       "like to enable Remote Manage in this machine?")),
                      {TRLocalizedString(QStringLiteral("OK")), TRLocalizedString(QStringLiteral("Cancel")), true},
                      [this, switchOn](bool ok) {
                          if (ok) {
                              switchOn();
                              return;
                          }
                          switchWebAccessOff();
                          writeWebManagementState(false, mAccount);
                          SendEnableDisableMessageForRemoteManage(false);
                      });
}

// Asked first; "No" changes nothing.
void KavoraMonitorController::disableWebAccess()
{
    askAboutWebAccess(QStringLiteral("disableWebAccessQuestion"),
                      TRLocalizedString(QStringLiteral("Remote Manage helps you manage your backup set, schedule backups and view "
                                                       "backup logs via a web browser. Do you want to disable this feature?")),
                      {TRLocalizedString(QStringLiteral("Yes")), TRLocalizedString(QStringLiteral("No")), false}, [this](bool yes) {
                          if (!yes)
                              return;
                          webManagementQuit(false);
                          switchWebAccessOff();
                          writeWebManagementState(false, mAccount);
                          SendEnableDisableMessageForRemoteManage(false);
                      });
}

void KavoraMonitorController::offerUpgradeOfMobileOnlyPlan()
{
    askAboutWebAccess(QStringLiteral("mobileOnlyQuestion"),
                      TRLocalizedString(QStringLiteral("Your current plan allows data backup only from mobiles. Upgrade your "
                                                       "account to backup unlimited computers and devices.")),
                      {TRLocalizedString(QStringLiteral("Upgrade")), TRLocalizedString(QStringLiteral("Close")), true},
                      [this](bool upgrade) {
                          if (upgrade)
                              upgradeAccount();
                      });
}

// A question with two buttons; answered gets whether the first was
// chosen. It deletes itself once answered.
void KavoraMonitorController::askAboutWebAccess(const QString &name, const QString &text, const QuestionButtons &buttons,
                                                std::function<void(bool)> answered)
{
    auto *question = new QMessageBox(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")), text);
    question->setObjectName(name);
    QPushButton *first = question->addButton(buttons.first, QMessageBox::AcceptRole);
    QPushButton *second = question->addButton(buttons.second, QMessageBox::RejectRole);
    question->setDefaultButton(buttons.firstIsDefault ? first : second);
    question->setEscapeButton(second);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this,
            [question, first, answered = std::move(answered)](int) { answered(question->clickedButton() == first); });
    mWebAccessQuestion = question;
    question->open();
}

QMessageBox *KavoraMonitorController::webAccessQuestion() const
{
    return mWebAccessQuestion;
}

void KavoraMonitorController::SendEnableDisableMessageForRemoteManage(bool status)
{
    KVMonitorTrace::log(QStringLiteral("Web access switched %1").arg(status ? QStringLiteral("on") : QStringLiteral("off")));
    if (!mLink)
        return;
    mLink->sendData(QStringLiteral("RemoteManage"), QVariantMap{{QStringLiteral("Profile"), mEnvironment.profile},
                                                               {QStringLiteral("UserName"), mAccount},
                                                               {QStringLiteral("ChannelType"), QStringLiteral("EnableDisable")},
                                                               {QStringLiteral("remoteStatus"), status}});
}
