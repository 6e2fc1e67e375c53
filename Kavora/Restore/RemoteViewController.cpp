#include "RemoteViewController.h"

#include "StorageToolFailure.h"

#include "AdoptAnotherComputerViewController.h"
#include "AlertPaneWindowController.h"
#include "KVAppTrace.h"
#include "KVAppUser.h"
#include "KVAppSettings.h"
#include "KVDeviceCommand.h"
#include "KVRenameController.h"
#include "KVRestoreDestination.h"
#include "KVStringExtensions.h"
#include "LoginValidator.h"
#include "PropertyList.h"
#include "ProxyController.h"
#include "RemoteViewHost.h"
#include "RSyncDeleteController.h"
#include "RSyncListingController.h"
#include "RSyncSnapshotsController.h"
#include "RsyncFolderSizeController.h"
#include "RestoreExistingFiles.h"
#include "RestoreTreeListings.h"
#include "RestoreTreeModel.h"
#include "RestoreView.h"
#include "RestoresetView.h"
#include "RestoresetViewController.h"
#include "SerialQueue.h"
#include "SnapshotCalendar.h"
#include "TrustedDeviceCheck.h"
#include "StovaDeleteController.h"
#include "StovaFolderSizeController.h"
#include "StovaGetInfoController.h"
#include "StovaListingController.h"
#include "StovaRESTListingController.h"
#include "VersionView.h"
#include "VersionViewController.h"
#include "KVDisplayFormat.h"
#include "KVOperationSummary.h"
#include "ScriptURLConnection.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"
#include "TRXMLParserController.h"
#include "UserDatabase.h"
#include "urlEncode.h"

#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QtConcurrent/QtConcurrentRun>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QInputDialog>
#include <QMenu>
#include <QSplitter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

using kavora::app::StovaListingController;

namespace {

const QStringList kNetworkFailures = {QStringLiteral("Could not connect to the server"), QStringLiteral("The request timed out"),
                                      QStringLiteral("The Internet connection appears to be offline"),
                                      QStringLiteral("Network is unreachable"), QStringLiteral("Connection reset by peer")};
const QStringList kKeyFailures = {QStringLiteral("encryption verification failed"),
                                  QStringLiteral("private encryption key should have minimum 4 characters"),
                                  QStringLiteral("PRIVATE ENCRYPTION KEY IS REQUIRED")};
// The account phrases of a failed creation or link, in the order they are looked for.
const QStringList kAccountPhrases = {QStringLiteral("password mismatch"), QStringLiteral("account has been cancelled"),
                                     QStringLiteral("account has been expired"), QStringLiteral("account is under maintenance"),
                                     QStringLiteral("quota exceeded"), QStringLiteral("account has been blocked")};

// The first account phrase the tool's error holds, or empty.
QString firstAccountPhrase(const QString &error)
{
    for (const QString &phrase : kAccountPhrases) {
        if (error.contains(phrase))
            return phrase;
    }
    return {};
}

bool containsAny(const QString &text, const QStringList &phrases, Qt::CaseSensitivity sensitivity)
{
    return std::any_of(phrases.cbegin(), phrases.cend(), [&](const QString &phrase) { return text.contains(phrase, sensitivity); });
}

// The lines of a tool answer that carry something.
QStringList replyLines(const QString &output)
{
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && trimmed != QLatin1String("connection established"))
            lines << trimmed;
    }
    return lines;
}

QVariantMap firstReplyItem(const QString &output)
{
    const QStringList lines = replyLines(output);
    if (lines.isEmpty())
        return {};
    TRXMLParserController parser(lines.first().toUtf8());
    parser.parseXML();
    return parser.iTemArray().value(0).toMap();
}

// Without a machine id nothing can be compared; such a computer keeps
// what it has.
bool machineIdUnknown(const QString &machineId)
{
    return machineId.isEmpty() || machineId.contains(QLatin1String("null"));
}

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// A daemon report as the trace shows it.
QString reportText(const QVariantMap &report)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(report)).toJson(QJsonDocument::Compact));
}

// Whether the user (by name; the calling process when unknown) may create
// files in the folder, by its mode bits.
bool userMayWrite(const QString &folder, const QString &user)
{
    const QByteArray path = QFile::encodeName(folder);
    uid_t uid = 0;
    gid_t gid = 0;
    struct stat status {};
    if (!UserDatabase::userIds(user, &uid, &gid) || ::stat(path.constData(), &status) != 0)
        return ::access(path.constData(), W_OK | X_OK) == 0;
    if (uid == 0)
        return true;
    if (status.st_uid == uid)
        return (status.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
    if (UserDatabase::groupIds(user).contains(status.st_gid))
        return (status.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
    return (status.st_mode & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH);
}

} // namespace

const QString RemoteViewController::kDevicePrefix = QStringLiteral("kvd_");
const QString RemoteViewController::kDeviceSuffix = QStringLiteral("_dvk");

QString RemoteViewController::wrappedDeviceId(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return {};
    return kDevicePrefix + plainDeviceId(deviceId) + kDeviceSuffix;
}

QString RemoteViewController::plainDeviceId(const QString &deviceId)
{
    const int wrap = int(kDevicePrefix.size() + kDeviceSuffix.size());
    if (deviceId.size() > wrap && deviceId.startsWith(kDevicePrefix) && deviceId.endsWith(kDeviceSuffix))
        return deviceId.mid(kDevicePrefix.size(), deviceId.size() - wrap);
    return deviceId;
}

bool RemoteViewController::isSameDevice(const QString &deviceId, const QString &otherId)
{
    return plainDeviceId(deviceId) == plainDeviceId(otherId);
}

RemoteViewController::DeviceList RemoteViewController::parseDeviceList(const QString &output)
{
    DeviceList list;
    for (const QString &line : replyLines(output)) {
        if (line.contains(QLatin1String("No devices found"), Qt::CaseInsensitive)) {
            list.noDevicesFound = true;
            return list;
        }
        TRXMLParserController parser(line.toUtf8());
        parser.parseXML();
        for (const QVariant &item : parser.iTemArray()) {
            const QVariantMap attributes = item.toMap();
            if (text(attributes, "device_id").isEmpty())
                continue;
            list.menu.append({wrappedDeviceId(text(attributes, "device_id")), text(attributes, "nick_name")});
            if (text(attributes, "bucket_type") != QLatin1String("D")) {
                list.otherTypeExists = true;
                continue;
            }
            QVariantMap record;
            for (const char *key : {"device_id", "nick_name", "server_root", "uid", "os", "ip", "bucket_ctime"})
                record.insert(QLatin1String(key), text(attributes, key));
            if (attributes.contains(QStringLiteral("loc")))
                record.insert(QStringLiteral("loc"), text(attributes, "loc"));
            list.records.append(record);
        }
    }
    return list;
}

RemoteViewController::ListFailure RemoteViewController::classifyListError(const QString &error)
{
    if (error.contains(QLatin1String("account has been cancelled"), Qt::CaseInsensitive)
        || error.contains(StovaRESTListingController::cancelledAccountText()))
        return ListFailure::AccountCancelled;
    if (containsAny(error, kNetworkFailures, Qt::CaseInsensitive))
        return ListFailure::Network;
    if (containsAny(error, kKeyFailures, Qt::CaseInsensitive))
        return ListFailure::EncryptionKey;
    if (error.contains(QLatin1String("ACCOUNT NOT YET CONFIGURED"), Qt::CaseInsensitive))
        return ListFailure::NotConfigured;
    if (error.contains(QLatin1String("no devices found. try later"), Qt::CaseInsensitive))
        return ListFailure::NoDevices;
    return ListFailure::Other;
}

RemoteViewController::RemoteViewController(RemoteViewHost *host, QObject *parent)
    : QObject(parent), mHost(host), mVersionViewController(new VersionViewController(this)),
      mTrustedDeviceCheck(new TrustedDeviceCheck([host] { return host->accountUserDetails(); }, nullptr, this)),
      mRestoresetViewController(new RestoresetViewController(this, this)), mSaveTimer(new QTimer(this)),
      mRestoreSetQueue(std::make_unique<SerialQueue>(QStringLiteral("restoreSetQueue"))),
      mRestoreSetWritten(std::make_shared<std::atomic<bool>>(true))
{
    // Ticks a person makes in a quick run are saved together.
    mSaveTimer->setSingleShot(true);
    mSaveTimer->setInterval(200);
    connect(mSaveTimer, &QTimer::timeout, this, &RemoteViewController::saveDataToDisk);
    connect(mVersionViewController, &VersionViewController::removeVersionViewRequested, this, &RemoteViewController::removeVersionView);
    connect(mVersionViewController, &VersionViewController::performVersionRestoreRequested, this,
            [this] { performVersionRestore(); });
    connect(mVersionViewController, &VersionViewController::versionsListed, this, &RemoteViewController::versionsListed);
}

RemoteViewController::~RemoteViewController()
{
    // The writes queued are on disk before the page goes (the shell saved
    // the last ticks while it could still name the account).
    mRestoreSetQueue.reset();
    delete mAdoptCompViewController;
}

QWidget *RemoteViewController::makeView()
{
    if (mController)
        flushRestoreSet();
    mRestoreView = new RestoreView;
    mRestoreDestinationField = new RestoreDestinationField(mRestoreView->mRestoreDestinationLabel);
    mView = mRestoreView;
    mRestoreInitialised = false;
    mIsRestoreRunning = false;
    if (!mController) {
        mController = new RestoreTreeModel(this);
        connect(mController, &RestoreTreeModel::listingRequested, this, &RemoteViewController::requestListing);
        connect(mController, &RestoreTreeModel::checkStatesChanged, mSaveTimer, qOverload<>(&QTimer::start));
        mListings = new RestoreTreeListings(mController, this);
        connect(mListings, &RestoreTreeListings::ended, this, &RemoteViewController::listingEnded);
    }
    mListings->dropAll();
    mController->reset();
    mController->showIn(mRestoreView->mOutlineView);
    mRestoreView->mOutlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mRestoreView->mOutlineView, &QTreeView::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = contextMenuForIndex(mRestoreView->mOutlineView->indexAt(at));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (menu->actions().isEmpty())
            delete menu;
        else
            menu->popup(mRestoreView->mOutlineView->viewport()->mapToGlobal(at));
    });
    VersionView *versions = mVersionViewController->makeView();
    mRestoreView->mSplitView->addWidget(versions);
    versions->hide();
    setRestoresetView();
    setRestoreDestinationUI();
    connect(mRestoreView, &RestoreView::shown, this, &RemoteViewController::restoreInitialise);
    connect(mRestoreView->mRefreshButton, &QPushButton::clicked, this, [this] {
        selectLocalRestoreDestination();
        refreshRestoreTree();
    });
    connect(mRestoreView->mDestination, &QComboBox::currentIndexChanged, this,
            [this](int index) { clickedDestMenu(mRestoreView->mDestination->itemData(index).toString()); });
    connect(mRestoreView->mNickName, &QComboBox::activated, this, &RemoteViewController::machineIdChanged);
    mLocalSource.clear();
    mRestoresetViewController->setMIsLocalRemoteView(false);
    mLocalRestoreRunning = false;
    connect(mRestoreView->mrRestoreDestinationButton, &QPushButton::clicked, this, [this] { openPanel(); });
    connect(mRestoreView->mRestoreButton, &QPushButton::clicked, this, [this] { startRestore(); });
    connect(mRestoreView->mRestoreScheduleButton, &QPushButton::clicked, this, &RemoteViewController::restoreSchedule);
    connect(mRestoreView->mSnapShotForDedup, &QPushButton::clicked, this, &RemoteViewController::snapShotForDedupAction);
    connect(mRestoreView->mChangeDateBtn, &QPushButton::clicked, this, &RemoteViewController::snapShotForDedupAction);
    connect(mRestoreView->mBackButton, &QPushButton::clicked, this, &RemoteViewController::leaveSnapshotView);
    connect(mRestoreView->mViewTrashButton, &QPushButton::clicked, this, [this] { mHost->displayTrashView(); });
    connect(mRestoreView->mSearchButton, &QPushButton::clicked, this, [this] { mHost->displaySearchView(); });
    connect(mRestoreView->mSnapshotsSwitch, &QPushButton::clicked, this, &RemoteViewController::switchSnapshots);
    // A refusal is for the folder as it was: another folder gets its own
    // answer at the next Restore.
    connect(mRestoreView->mRestoreDestinationLabel, &QLineEdit::textChanged, this, [this] {
        if (!mShownRefusal.isEmpty() && mRestoreView->mStatusLabel->text() == mShownRefusal)
            showStatus(QString());
        mShownRefusal.clear();
    });
    isSnapShotForDedup = false;
    endDate.clear();
    showSnapshotControls(false);
    return mView;
}

void RemoteViewController::logOperation(const QString &operation, qsizetype done, const QString &failure)
{
    const QString status = failure.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Failure");
    mHost->sessionLogInformation({{QStringLiteral("opType"), operation},
                                  {QStringLiteral("status"), status},
                                  {QStringLiteral("TotalFileCount"), QString::number(done)},
                                  {QStringLiteral("SyncFileCount"), QStringLiteral("0")}});
    mHost->sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), operation},
                                                   {QStringLiteral("status"), status},
                                                   {QStringLiteral("FileCount"), QString::number(done)},
                                                   {QStringLiteral("SuccessCount"), QString::number(done)}});
}

QString RemoteViewController::operationName(int deviceCommand)
{
    return deviceCommand == KVDeviceCommand::MoveToOriginal ? QStringLiteral("PutBack") : QStringLiteral("Delete");
}

QString RemoteViewController::accountUserName() const
{
    return text(mHost->accountUserDetails(), "KavoraUsername");
}

// ================= the device list

void RemoteViewController::checkForDevicesAndSHowAdoptWindowIsLoginTime(bool isLogin)
{
    isFromLogin = isLogin;
    getMultipleMachineIDsIsLogin(isLogin);
}

void RemoteViewController::getMultipleMachineIDsIsLogin(bool isLogin)
{
    if (!TRUtility::isDedupServer())
        return;
    KVAppTrace::log(QStringLiteral("************List Device query started:%1**************").arg(int(isLogin)));
    mListing = true;
    KVDeviceCommand::run(KVDeviceCommand::ListDevices, commandObject(QString(), QString()), mHost->accountUserDetails(), this,
                         [this, isLogin](const KVDeviceCommand::Result &result) {
                             mListing = false;
                             if (result.error.isEmpty())
                                 parseDiskIdResponse(result.output, isLogin);
                             else
                                 listFailed(result.error);
                             emit deviceRequestHandled(QStringLiteral("list"));
                         });
}

QVariantMap RemoteViewController::commandObject(const QString &nickname, const QString &deviceId) const
{
    QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()}};
    if (!nickname.isEmpty() || !deviceId.isEmpty()) {
        object.insert(QStringLiteral("nickname"), nickname);
        object.insert(QStringLiteral("uid"), TRUtility::machineID());
        object.insert(QStringLiteral("version"), KVDeviceCommand::systemVersion());
        object.insert(QStringLiteral("location"), KVAppUser::profileName());
    }
    if (!deviceId.isEmpty())
        object.insert(QStringLiteral("deviceid"), wrappedDeviceId(deviceId));
    return object;
}

void RemoteViewController::listFailed(const QString &error)
{
    KVAppTrace::log(QStringLiteral("List Devices CLU call failed with error = %1").arg(error));
    switch (classifyListError(error)) {
    case ListFailure::AccountCancelled:
        mHost->performLogOutOnAccountCancel();
        return;
    case ListFailure::Network:
    case ListFailure::Other:
        loginFailureView();
        return;
    case ListFailure::EncryptionKey:
        privateKeyRetry(error);
        break;
    case ListFailure::NotConfigured:
        mHost->disconnectAccount();
        break;
    case ListFailure::NoDevices:
        break;
    }
    mRestoreDeviceId.clear();
    mRestoreNickName.clear();
    onlineDeviceArrayList.clear();
    if (error.contains(QLatin1String("no devices found. try later"), Qt::CaseInsensitive)) {
        KVAppTrace::log(QStringLiteral("No devices found (in error string) so calling create bucket\n"));
        CreateBucketWhenNoDevicesFound(isFromLogin);
    }
}

// A sign-in that waits on the list cannot go on; later checks (the
// daemon's report, a failed operation) leave the signed-in account as it
// is, with the failure in the trace.
void RemoteViewController::loginFailureView()
{
    if (!isFromLogin) {
        KVAppTrace::log(QStringLiteral("Login:listing process might  be failed"));
        return;
    }
    mHost->loginValidationFailedWithError(TRLocalizedString(QStringLiteral(
        "Unable to connect to server as the username/email address or password is incorrect.\n\nLogin may also fail if the "
        "application has not been granted the necessary firewall privileges.\nIf you are behind a proxy server, click here to "
        "set the relevant proxy server setting parameters.")));
    KVAppTrace::log(QStringLiteral("Login:Get multipleMachine Ids"));
}

void RemoteViewController::privateKeyRetry(const QString &)
{
    ++attemptsForprivateKey;
    if (attemptsForprivateKey < 11) {
        mHost->showEncryptionKeyView(TRLocalizedString(QStringLiteral("Enter a valid encryption key")));
        return;
    }
    mHost->showEncryptionKeyView(TRLocalizedString(QStringLiteral("Too many attempts. Please try later")));
    QTimer::singleShot(600 * 1000, this, [this] { attemptsForprivateKey = 0; });
}

void RemoteViewController::parseDiskIdResponse(const QString &output, bool isLogin)
{
    if (!TRUtility::isDedupServer())
        return;
    if (!output.isNull()) {
        const DeviceList list = parseDeviceList(output);
        onlineDeviceArrayList = list.menu;
        mDeviceDetailsForPCAdoption = list.records;
        if (list.noDevicesFound) {
            KVAppTrace::log(QStringLiteral("No devices found (in Output string) so calling create bucket\n"));
            if (isLogin && !mHost->isAutoLogin())
                CreateBucketWhenNoDevicesFound(isLogin);
            else
                logoutOnMachineAdopt(false);
            return;
        }
        isListDeviceEmpty = false;
        if (restoreView() && mLocalSource.isEmpty())
            setNickNameMenu();
        if (list.records.isEmpty()) {
            // Nothing this computer could be: it gets a device of its own,
            // which also completes a waiting sign-in.
            createBucketWithNickname(QString(), false);
            return;
        }
        if (isAdoptToComputerPromptNeeded()) {
            if (isLogin && !mHost->isAutoLogin())
                showAdoptComputerViewIsLogin(isLogin, QString());
            else if (!machineAdoptStatusExists())
                logoutOnMachineAdopt(false);
            return;
        }
        if (isFromLogin) {
            isFromLogin = false;
            mHost->performLoginOnAdoptSuccessful();
        }
    }
}

bool RemoteViewController::machineAdoptStatusExists() const
{
    return mMachineAdoptHandled || QFile::exists(TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {accountUserName()}));
}

// ================= is this computer one of the listed devices

QVariantMap RemoteViewController::deviceInfo() const
{
    if (!mRecordedDeviceInfo.isEmpty())
        return mRecordedDeviceInfo;
    if (mDeviceInfoRejected)
        return {};
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {accountUserName()})).toMap();
}

bool RemoteViewController::isAdoptToComputerPromptNeeded()
{
    if (deviceInfo().isEmpty()) {
        if (!checkForDeviceInfoInRootAndWriteToFile())
            return true;
        if (deviceInfo().isEmpty())
            return false;
    }
    const QString own = plainDeviceId(text(deviceInfo(), "device_id"));
    const QString machineId = TRUtility::machineID();
    for (const QVariant &entry : std::as_const(mDeviceDetailsForPCAdoption)) {
        const QVariantMap record = entry.toMap();
        if (own.isEmpty() || plainDeviceId(text(record, "device_id")) != own)
            continue;
        if (machineIdUnknown(machineId)) {
            KVAppTrace::log(QStringLiteral("Machine id unknown: %1, device id %2, device uid %3").arg(machineId, own, text(record, "uid")));
            return false;
        }
        if (text(record, "uid") == machineId)
            return false;
        KVAppTrace::log(QStringLiteral("Device belongs to another computer: machine id %1, device id %2, device uid %3")
                            .arg(machineId, own, text(record, "uid")));
        // The record is not this computer's any more.
        mRecordedDeviceInfo.clear();
        mDeviceInfoRejected = true;
        return true;
    }
    return true;
}

bool RemoteViewController::checkForDeviceInfoInRootAndWriteToFile()
{
    const QVariantMap all = PropertyList::readFile(TRLocalizedString(QStringLiteral("RootDeviceInfoPath"))).toMap();
    const QVariantMap entry = all.value(accountUserName().toLower()).toMap();
    if (entry.isEmpty())
        return false;
    const QString machineId = TRUtility::machineID();
    for (const QVariant &candidate : std::as_const(mDeviceDetailsForPCAdoption)) {
        const QVariantMap record = candidate.toMap();
        if (plainDeviceId(text(record, "device_id")) != plainDeviceId(text(entry, "device_id")))
            continue;
        if (machineIdUnknown(machineId))
            return true;
        if (text(record, "uid") == machineId)
            return writeDeviceInfoToUserFile(entry);
        KVAppTrace::log(QStringLiteral("Root device entry belongs to another computer: machine id %1, device uid %2")
                            .arg(machineId, text(record, "uid")));
    }
    return false;
}

bool RemoteViewController::writeDeviceInfoToUserFile(const QVariantMap &entry)
{
    recordDevice(entry);
    KVAppTrace::log(QStringLiteral("************Copied device id: %1 from root************").arg(text(entry, "device_id")));
    return true;
}

// The device file lies in the daemon's folder: the daemon writes it, with
// its own copy of all accounts, from "SaveRootDeviceInfo".
void RemoteViewController::recordDevice(const QVariantMap &record)
{
    mRecordedDeviceInfo = {{QStringLiteral("device_id"), wrappedDeviceId(text(record, "device_id"))},
                           {QStringLiteral("server_root"), text(record, "server_root")}};
    mDeviceInfoRejected = false;
    // The account has a device again: a later loss signs out again.
    mMachineAdoptHandled = false;
    writeInRootDeviceInfoForUser(accountUserName().toLower(), mRecordedDeviceInfo);
}

void RemoteViewController::writeInRootDeviceInfoForUser(const QString &user, const QVariantMap &record)
{
    if (user.isEmpty() || record.isEmpty())
        return;
    mHost->sendToDaemon({{QStringLiteral("type"), QStringLiteral("SaveRootDeviceInfo")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("DeviceInfo"), QVariantMap{{user, record}}}}}});
}

// ================= the adopt window

AdoptAnotherComputerViewController *RemoteViewController::adoptWindow()
{
    if (!mAdoptCompViewController) {
        mAdoptCompViewController = new AdoptAnotherComputerViewController(this);
        mAdoptCompViewController->setMainController(this);
        connect(mAdoptCompViewController, &AdoptAnotherComputerViewController::finished, this,
                &RemoteViewController::adoptWindowFinished);
    }
    mAdoptCompViewController->setListOfDevices(mDeviceDetailsForPCAdoption);
    return mAdoptCompViewController;
}

void RemoteViewController::showAdoptComputerViewIsLogin(bool isLogin, const QString &error)
{
    AdoptAnotherComputerViewController *window = adoptWindow();
    window->reloadData();
    if (!error.isEmpty())
        KVAppTrace::log(QStringLiteral("Create/Adopt device validation failed with error: %1").arg(error));
    window->setIsLoginTime(isLogin);
    window->showChoiceWindow();
}

void RemoteViewController::adoptWindowFinished()
{
    if (mAdoptCompViewController)
        mAdoptCompViewController->deleteLater();
}

// ================= signed out when the device entry is gone

void RemoteViewController::logoutOnMachineAdopt(bool takenOver)
{
    if (machineAdoptStatusExists())
        return;
    // The status file lies in the daemon's folder, which writes it when
    // its own runs find the device taken; here the sign-out happens once.
    mMachineAdoptHandled = true;
    KVAppTrace::log(QStringLiteral("MachineAdoptStatus for user : %1 adopted %2").arg(accountUserName(), takenOver ? "YES" : "NO"));
    mHost->stopAllOpertaionOnMachineAdopt(
        takenOver ? TRLocalizedString(QStringLiteral("You have been logged out as this computer has been replaced by another computer."))
                  : TRLocalizedString(
                        QStringLiteral("You have been logged out as this computer has been deleted or replaced by another computer.")));
    KVAppTrace::log(QStringLiteral("Shown login window beacuse this machine adopted my other machine)"));
}

// ================= a new device, or another computer's device taken over

void RemoteViewController::createBucketWithNickname(const QString &nickname, bool performEnum)
{
    KVAppTrace::log(QStringLiteral("Start Create Bucket"));
    QString name = AdoptAnotherComputerViewController::validNickname(nickname);
    if (name.isEmpty())
        name = AdoptAnotherComputerViewController::currentNickName(accountUserName());
    KVAppTrace::log(QStringLiteral("Invoked Create Bucket"));
    KVDeviceCommand::run(KVDeviceCommand::CreateDevice, commandObject(name, QString()), mHost->accountUserDetails(), this,
                         [this, name, performEnum](const KVDeviceCommand::Result &result) {
                             KVAppTrace::log(QStringLiteral(" Got Result for Create Bucket"));
                             createBucketFinished(name, performEnum, result.output, result.error);
                             emit deviceRequestHandled(QStringLiteral("create"));
                         });
}

void RemoteViewController::createBucketFinished(const QString &nickname, bool performEnum, const QString &output,
                                                const QString &error)
{
    if (!error.isEmpty()) {
        KVAppTrace::log(QStringLiteral("Nick Name: %1").arg(nickname));
        KVAppTrace::log(QStringLiteral("Create bucket error :===%1").arg(error));
        QString shown;
        if (error.contains(QLatin1String("bucket exists with same nick name"))) {
            shown = error;
        } else if (error.contains(QLatin1String("AUTHENTICATION FAILED")) || error.contains(QLatin1String("encryption verification failed"))) {
            KVAppTrace::log(QStringLiteral("Bucket creation Failed (Authentication failed)"));
            shown = TRLocalizedString(QStringLiteral("Your computer '%1' could not be created due to encryption verification failed. Try again."))
                        .arg(nickname);
        } else if (StorageToolFailure::isNetworkFailure(error)) {
            if (isListDeviceEmpty) {
                KVAppTrace::log(QStringLiteral("Could not connect to the server"));
                mHost->disconnectAccount();
                return;
            }
            shown = error;
        } else if (!firstAccountPhrase(error).isEmpty()) {
            KVAppTrace::log(QStringLiteral("Password mismatch (Create Bucket Error)\n"));
            shown = firstAccountPhrase(error);
        } else {
            KVAppTrace::log(QStringLiteral("adopt failed due to %1").arg(error));
            shown = TRLocalizedString(QStringLiteral("New device could not be added as an error has occurred. Try again."));
        }
        adoptWindow()->linkCreateFailureWindowWithErrorMessage(shown);
        return;
    }
    if (output.isNull())
        return;
    const QVariantMap reply = firstReplyItem(output);
    const QString deviceId = wrappedDeviceId(text(reply, "device_id"));
    recordDevice({{QStringLiteral("device_id"), deviceId}, {QStringLiteral("server_root"), text(reply, "server_root")}});
    KVAppTrace::log(QStringLiteral("************Created new bucket with device id: %1 :: IS No Device Found Recieved: %2************")
                        .arg(deviceId, performEnum ? QStringLiteral("NO") : QStringLiteral("YES")));
    if (!deviceId.isEmpty()) {
        onlineDeviceArrayList.append({deviceId, nickname});
        setRestoreDevice(deviceId, nickname);
    }
    if (performEnum)
        adoptWindow()->updateSuccessWindow(nickname);
    mDeviceDetailsForPCAdoption.clear();
    if (isFromLogin) {
        isFromLogin = false;
        mHost->performLoginOnAdoptSuccessful();
    }
    mHost->startEnumerationForNewDevice();
    sendEmailOnNewDeviceInstallation();
}

void RemoteViewController::sendEmailOnNewDeviceInstallation()
{
    QNetworkRequest request = ScriptURLConnection::formRequest(KVAppSettings::webApplicationURL(QStringLiteral("/kavora/o/addNewComp")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    QJsonObject body;
    for (const auto &[name, value] : LoginValidator::accountCredentials(mHost->accountUserDetails()))
        body.insert(name, value);
    body.insert(QStringLiteral("devicename"), TRUtility::getBase64EncodedStringFromString(TRUtility::machineName()));
    auto *connection = new ScriptURLConnection(request, QJsonDocument(body).toJson(QJsonDocument::Compact), std::nullopt, this);
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this, [this, connection](const QByteArray &reply, int) {
        connection->deleteLater();
        KVAppTrace::log(QStringLiteral("Response from add computer url: %1").arg(urlEncode::encodePerRequirement(QString::fromUtf8(reply))));
        emit newDeviceNoticeAnswered();
    });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this, [this, connection](const QString &error, int) {
        connection->deleteLater();
        KVAppTrace::log(QStringLiteral("Error from add computer url :%1").arg(error));
        emit newDeviceNoticeAnswered();
    });
    connection->startLoading();
}

void RemoteViewController::CreateBucketWhenNoDevicesFound(bool isLogin)
{
    isFromLogin = isLogin;
    isListDeviceEmpty = true;
    createBucketWithNickname(QString(), false);
}

void RemoteViewController::linkBucketForUser(const QVariantMap &record, bool isLoginTime)
{
    if (!TRUtility::isDedupServer())
        return;
    KVDeviceCommand::run(KVDeviceCommand::LinkDevice, commandObject(text(record, "nick_name"), text(record, "device_id")),
                         mHost->accountUserDetails(), this, [this, record, isLoginTime](const KVDeviceCommand::Result &result) {
                             linkBucketFinished(record, isLoginTime, result.output, result.error);
                             emit deviceRequestHandled(QStringLiteral("link"));
                         });
}

void RemoteViewController::linkBucketFinished(const QVariantMap &record, bool isLoginTime, const QString &output,
                                              const QString &error)
{
    if (!error.isEmpty()) {
        KVAppTrace::log(QStringLiteral("link bucket error :===%1").arg(error));
        QString shown;
        if (StorageToolFailure::isNetworkFailure(error)) {
            // The device list and the choice on settings stay for another
            // attempt.
            adoptWindow()->adoptFailureWindowWithErrorMessage(error);
            return;
        }
        isPropogationSkip = false;
        if (error.contains(QLatin1String("AUTHENTICATION FAILED")) || error.contains(QLatin1String("encryption verification failed"))) {
            KVAppTrace::log(QStringLiteral("Link creation Failed (Authentication failed)"));
            shown = TRLocalizedString(QStringLiteral("Your computer '%1' could not be replaced due to encryption verification failed. Try again."))
                        .arg(mRestoreNickName);
        } else if (!firstAccountPhrase(error).isEmpty()) {
            KVAppTrace::log(QStringLiteral("Password mismatch (Link Bucket Error)\n"));
            shown = firstAccountPhrase(error);
        } else {
            KVAppTrace::log(QStringLiteral("replacing failed due to %1").arg(error));
            shown = TRLocalizedString(QStringLiteral("Your computer could not be replaced as an error has occurred. Try again."));
        }
        adoptWindow()->adoptFailureWindowWithErrorMessage(shown);
        mDeviceDetailsForPCAdoption.clear();
        return;
    }
    if (output.isNull()) {
        isPropogationSkip = false;
        mDeviceDetailsForPCAdoption.clear();
        return;
    }
    // The take-over details are in place before the daemon hears of the
    // device, which is when it reads them.
    writeAdoptionDetails(record);
    isPropogationSkip = false;
    // The reply names the device; its server root is the chosen record's.
    const QVariantMap reply = firstReplyItem(output);
    const QString deviceId = reply.isEmpty() ? mRestoreDeviceId : wrappedDeviceId(text(reply, "device_id"));
    recordDevice({{QStringLiteral("device_id"), deviceId}, {QStringLiteral("server_root"), text(record, "server_root")}});
    KVAppTrace::log(QStringLiteral("************Adopted device id: %1************").arg(deviceId));
    setRestoreDevice(deviceId, text(record, "nick_name"));
    deleteOldAndAddNewDeviceID(text(record, "device_id"));
    adoptWindow()->updateSuccessAdoptionWindow();
    mDeviceDetailsForPCAdoption.clear();
    if (isLoginTime && isFromLogin) {
        isFromLogin = false;
        mHost->performLoginOnAdoptSuccessful();
    }
    mHost->startEnumerationForNewDevice();
}

QVariantMap RemoteViewController::adoptionDetails(const QVariantMap &record, bool isPropogationSkip, qint64 now)
{
    const bool skip = isPropogationSkip || !AdoptAnotherComputerViewController::isSettingsTransferPossible(record);
    return {{QStringLiteral("Profile"), text(record, "loc")},
            {QStringLiteral("uid"), text(record, "uid")},
            {QStringLiteral("device_id"), text(record, "device_id")},
            {QStringLiteral("isPropogationSkip"), skip ? 1 : 0},
            {QStringLiteral("dtime"), QString::number(now)}};
}

QString RemoteViewController::adoptionDetailsPath(const QString &accountUserName)
{
    return QDir::cleanPath(KVAppUser::homePath(QStringLiteral("RemoteManageAdoptDetails"), {accountUserName}));
}

void RemoteViewController::writeAdoptionDetails(const QVariantMap &record)
{
    const QVariantMap details = adoptionDetails(record, isPropogationSkip, QDateTime::currentSecsSinceEpoch());
    const QString path = adoptionDetailsPath(accountUserName());
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    if (!PropertyList::writeFile(path, details, &error)) {
        KVAppTrace::log(QStringLiteral("RemoteManageAdoptDetails could not be written: %1").arg(error));
        return;
    }
    KVAppTrace::log(QStringLiteral("RemoteManageAdoptDetails   :=== %1 ").arg(QString::fromUtf8(QJsonDocument::fromVariant(details).toJson(QJsonDocument::Compact))));
}

void RemoteViewController::deleteOldAndAddNewDeviceID(const QString &deviceId)
{
    const QString wrapped = wrappedDeviceId(deviceId);
    for (qsizetype i = 0; i < onlineDeviceArrayList.size(); ++i) {
        if (onlineDeviceArrayList.at(i).value(0) == wrapped) {
            onlineDeviceArrayList.removeAt(i);
            onlineDeviceArrayList.append({mRestoreDeviceId, mRestoreNickName});
            return;
        }
    }
}

void RemoteViewController::postActionOnAdoptOrLinkCreateFailure(const QString &error)
{
    const bool defaultKey = text(mHost->accountUserDetails(), "EncType") != QLatin1String("PRIVATE");
    if (error.contains(QLatin1String("encryption verification failed"), Qt::CaseInsensitive) && !defaultKey) {
        mHost->showEncryptionKeyView(QString());
        return;
    }
    isFromLogin = false;
    mHost->disconnectAccount();
}

// ================= browsing and restoring

void RemoteViewController::restoreInitialise()
{
    if (mRestoreInitialised || !restoreView())
        return;
    mRestoreInitialised = true;
    // The account's kind is known now. A deduplicated account's set
    // belongs to the device chosen at the time: a new page starts empty.
    if (TRUtility::isDedupServer())
        saveEmptyDataToDisk();
    setRestoreDestinationUI();
    showSnapshotControls(isSnapShotForDedup);
    selectLocalRestoreDestination();
    refreshRestoreTree();
}

void RemoteViewController::refreshRestoreTree()
{
    // The ticks of the tree going away are saved first: they come back
    // from the saved set.
    flushRestoreSet();
    mListings->dropAll();
    mController->reset();
    loadPendingSelection();
    requestListing(QString());
}

void RemoteViewController::requestListing(const QString &folderPath)
{
    if (!mLocalSource.isEmpty()) {
        requestLocalListing(folderPath);
        return;
    }
    if (folderPath.isEmpty())
        showStatus(tr("Listing your account…"));
    if (isOlderAccount()) {
        auto *listing = new RSyncListingController(mHost->accountUserDetails());
        listing->setPathRoot(folderPath);
        mListings->start(listing);
        return;
    }
    const bool tool = TRUtility::shouldRunCLUCommand();
    const bool started = tool || (TRUtility::isDedupServer() && isSnapShotForDedup) ? mListings->start(toolListing(folderPath, tool))
                                                                                   : mListings->start(webListing(folderPath));
    if (!started)
        showStatus(tr("This computer has no device of the account yet: there is nothing to list."));
}

StovaRESTListingController *RemoteViewController::webListing(const QString &folderPath)
{
    KVAppTrace::log(QStringLiteral("Calling Rest API: 0: 0:0 "));
    auto *listing = new StovaRESTListingController(mHost->accountUserDetails());
    listing->setPathRoot(folderPath);
    if (TRUtility::isDedupServer()) {
        listing->setIsDedup(true);
        // The web server takes the device's id without its wrapping.
        listing->setDeviceId(plainDeviceId(currentDeviceId()));
    }
    return listing;
}

StovaListingController *RemoteViewController::toolListing(const QString &folderPath, bool toolSwitch)
{
    KVAppTrace::log(QStringLiteral("Calling CLU Command: %1: 0:0 ").arg(toolSwitch ? 1 : 0));
    auto *listing = new StovaListingController(mHost->accountUserDetails());
    listing->setPathRoot(folderPath);
    listing->setIsDedup(TRUtility::isDedupServer());
    listing->setDeviceId(currentDeviceId());
    if (isSnapShotForDedup)
        listing->setSnapshotEndDate(snapshotEndMicroseconds(endDate));
    return listing;
}

void RemoteViewController::listingEnded(const QString &folder, const QVariantList &entries, const QString &error)
{
    if (!error.isEmpty()) {
        KVAppTrace::log(QStringLiteral("fileListingDidFailWithError %1").arg(error));
        showStatus(tr("The account could not be listed: %1").arg(error.trimmed()));
        if (classifyListError(error) == ListFailure::AccountCancelled) {
            emit listingFinished(folder, false);
            mHost->performLogOutOnAccountCancel();
            return;
        }
    } else if (folder.isEmpty()) {
        showStatus(entries.isEmpty() ? tr("Nothing has been backed up to this account yet.") : QString());
    }
    emit listingFinished(folder, error.isEmpty());
}

QString RemoteViewController::restoreDestination() const
{
    return restoreView() && mRestoreDestinationField ? mRestoreDestinationField->path() : QString();
}

void RemoteViewController::setRestoreDestination(const QString &path)
{
    if (restoreView() && mRestoreDestinationField)
        mRestoreDestinationField->setPath(path);
}

void RemoteViewController::setRestoreDestinationUI()
{
    if (!restoreView())
        return;
    mRestoreView->mRestoreButton->setEnabled(!mIsRestoreRunning);
    const QString account = accountUserName();
    const QString stored = KVRestoreDestination::read(account);
    if (!stored.isEmpty()) {
        setRestoreDestination(stored);
        // A folder on a disk unplugged is made when the disk is back, never
        // in the bare folder the disk is mounted on.
        if (!QFileInfo::exists(stored) && KVRestoreDestination::isParentVolumeExistsForPath(stored))
            QDir().mkpath(stored);
        return;
    }
    const QString folder = KVRestoreDestination::defaultFolder();
    setRestoreDestination(folder);
    QDir().mkpath(folder);
    QString error;
    if (!QFileInfo::exists(KVRestoreDestination::filePath(account)) && !KVRestoreDestination::write(account, folder, &error))
        KVAppTrace::log(QStringLiteral("The restore folder could not be kept: %1").arg(error));
}

QString RemoteViewController::chooseRestoreFolder(const QString &start, QWidget *parent)
{
    if (mChooseFolder)
        return mChooseFolder(start);
    QFileDialog panel(parent ? parent : mView.data(), tr("Where to Restore?"), start);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::FileName, tr("Restore to:"));
    panel.setLabelText(QFileDialog::Accept, tr("Choose"));
    return panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty() ? panel.selectedFiles().constFirst() : QString();
}

QString RemoteViewController::openPanel(QWidget *parent, const QString &start)
{
    const QString chosen = chooseRestoreFolder(start.isEmpty() ? restoreDestination() : start, parent);
    const QString folder = chosen.isEmpty() ? restoreDestination() : chosen;
    if (folder.isEmpty())
        return {};
    setRestoreDestination(folder);
    QString error;
    if (!KVRestoreDestination::write(accountUserName(), folder, &error))
        showStatus(tr("The restore folder could not be kept: %1").arg(error));
    return folder;
}

void RemoteViewController::restoreSchedule()
{
    flushRestoreSet();
    if (mRestoresetViewController->restoreFiles().isEmpty()) {
        showNotice(mView, QStringLiteral("restoreScheduleNotice"), tr("There are no files / folders selected for restore."));
        return;
    }
    if (!mHost->hasRestoreSchedule()
        && !askQuestion(mView, QStringLiteral("restoreScheduleQuestion"), tr("Would you like to schedule the restore for future date and time?")))
        return;
    mHost->showRestoreScheduler();
}

QString RemoteViewController::deleteQuestion(const QStringList &items, bool fromTrash)
{
    // Named as the user sees them; a long choice shows its first few.
    constexpr int kNamed = 5;
    QStringList names;
    for (const QString &item : items.mid(0, kNamed)) {
        QString name = item;
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        names << QStringLiteral("\u201c%1\u201d").arg(name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name);
    }
    QString what = names.join(QStringLiteral("\n"));
    if (items.size() > kNamed)
        what += QLatin1Char('\n') + tr("and %n more", nullptr, int(items.size() - kNamed));
    const bool one = items.size() == 1;
    if (fromTrash)
        return (one ? tr("Delete %1 from the trash for good?\nIt cannot be put back afterwards.")
                    : tr("Delete these %n items from the trash for good?\n%1\nThey cannot be put back afterwards.", nullptr,
                         int(items.size())))
            .arg(what);
    return (one ? tr("Move %1 from your account to its trash?\nThe trash page can put it back until the trash is emptied (within 30 days).")
                : tr("Move these %n items from your account to its trash?\n%1\nThe trash page can put them back until the trash is "
                     "emptied (within 30 days).",
                     nullptr, int(items.size())))
        .arg(what);
}

QString RemoteViewController::emptyTrashQuestion()
{
    return tr("Your trash items will be automatically deleted within 30 days.\n Would you like to empty the trash items completely?");
}

QString RemoteViewController::refuseWhileRestoreRuns(QWidget *parent) const
{
    if (!mIsRestoreRunning)
        return {};
    const QString refusal = tr("Unable to proceed as another instance of the restore operation is underway.");
    showNotice(parent, QStringLiteral("restoreInProgressNotice"), refusal, tr("Restore in progress"));
    return refusal;
}

void RemoteViewController::showNotice(QWidget *parent, const QString &name, const QString &message, const QString &title) const
{
    AlertPaneWindowController notice(tr("OK"), QString(), QString(), nullptr, parent);
    notice.setObjectName(name);
    notice.displayMessage(message, title.isEmpty() ? TRLocalizedString(QStringLiteral("ApplicationFullName")) : title, true);
}

bool RemoteViewController::askQuestion(QWidget *parent, const QString &name, const QString &question) const
{
    AlertPaneWindowController panel(tr("Yes"), tr("No"), QString(), nullptr, parent);
    panel.setObjectName(name);
    return panel.displayMessage(question, TRLocalizedString(QStringLiteral("ApplicationFullName")), true) == 1;
}

QString RemoteViewController::destinationRefusal(const QString &path)
{
    if (path.isEmpty())
        return tr("Choose a folder to restore into.");
    const QFileInfo folder(path);
    if (!folder.isAbsolute() || !folder.isDir())
        return tr("The folder \"%1\" does not exist. Choose another folder to restore into.").arg(path);
    // The daemon writes as the desktop user: a folder that user cannot
    // write would only fail file by file.
    if (!userMayWrite(path, KVAppUser::profileName()))
        return tr("You cannot write to \"%1\". Choose another folder to restore into.").arg(path);
    return {};
}

QString RemoteViewController::restoreRefusal() const
{
    if (const QString refusal = refuseWhileRestoreRuns(mView); !refusal.isEmpty())
        return refusal;
    if (mIsReIndexInProgress) {
        const QString refusal = tr("Unable to proceed as database re-indexing is underway.");
        showNotice(mView, QStringLiteral("reIndexNotice"), refusal);
        return refusal;
    }
    return destinationRefusal(restoreDestination());
}

QString RemoteViewController::startRestore()
{
    if (const QString refusal = refuseWhileRestoreRuns(mView); !refusal.isEmpty())
        return refusal;
    if (isVersionViewShown())
        return performVersionRestore();
    flushRestoreSet();
    // A destination cleared goes back to the kept one; a folder typed or
    // chosen stays what the user sees and restores into.
    if (restoreDestination().isEmpty())
        setRestoreDestinationUI();
    QVariantList records = savedRestoreSetRecords();
    if (records.isEmpty()) {
        const QString refusal = tr("Please select a file/folder that you wish to restore.");
        showNotice(mView, QStringLiteral("restoreSetNotice"), refusal);
        return refusal;
    }
    const QString refusal = restoreRecords(records, 2);
    RestoreTreeListings::letGo(std::move(records));
    return refusal;
}

QString RemoteViewController::restoreRecords(const QVariantList &records, int detailedType, RestoreRequestingPage *requester)
{
    QString refusal = restoreRefusal();
    // Only the tree's own restores follow the snapshot or the local source:
    // a search hit or a trash item is restored from the account as it stands.
    const bool fromTree = detailedType == 2;
    const bool snapshot = isSnapShotForDedup && fromTree;
    const bool saved = fromTree ? mRestoreSetWritten->load() : refusal.isEmpty() && writeRestoreSetFiles(records, detailedType);
    if (refusal.isEmpty() && !saved)
        refusal = tr("The restore set could not be saved.");
    if (!refusal.isEmpty()) {
        showStatus(refusal);
        mShownRefusal = refusal;
        return refusal;
    }
    setRequestingPage(requester);
    // A drive's items come back where the account's do, and are asked
    // about the same way.
    if (!mLocalSource.isEmpty() && fromTree) {
        // The page is on a drive's restore from the first look on.
        mLocalRestoreRunning = true;
        if (TRUtility::isDedupServer())
            sendRestoreRequest(localRestoreRequest(records));
        else
            lookAtExistingFilesThenSend(RestoreExistingFiles::lookFor(records, restoreDestination(), mController),
                                        localRestoreRequest(records));
        return {};
    }
    QVariantMap data;
    if (snapshot)
        data.insert(QStringLiteral("snapShotEndDate"), snapshotEndMicroseconds(endDate));
    const QVariantMap request = {{QStringLiteral("operationType"), 2},
                                 {QStringLiteral("operationDetailedType"), snapshot ? 5 : detailedType},
                                 {QStringLiteral("operationData"), data}};
    // A deduplicated account puts its items below a computer's folder of
    // the destination, and so does an older account unless every item goes
    // back into the folder it came from: nothing of the destination's own
    // files is asked about there, and the daemon keeps both where one
    // differs.
    if (TRUtility::isDedupServer() || (isOlderAccount() && !olderItemsGoBackInPlace(records, restoreDestination()))) {
        sendRestoreRequest(request);
        return {};
    }
    lookAtExistingFilesThenSend(RestoreExistingFiles::lookFor(records, restoreDestination(), fromTree ? mController : nullptr),
                                request);
    return {};
}

// An older account's item path is its snapshot folder (when it has one),
// the computer's folder and the path it was backed up from.
bool RemoteViewController::olderItemsGoBackInPlace(const QVariantList &records, const QString &destination)
{
    const QString folder = QDir::cleanPath(destination);
    for (const QVariant &value : records) {
        QStringList parts = value.toMap().value(QStringLiteral("FileName")).toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty() && parts.constFirst().startsWith(QLatin1String("BackUp_nightly.")))
            parts.removeFirst();
        if (parts.size() < 3)
            return false;
        parts.removeFirst();
        parts.removeLast();
        if (QLatin1Char('/') + parts.join(QLatin1Char('/')) != folder)
            return false;
    }
    return !records.isEmpty();
}

// The look runs as the desktop user, off the window's thread; the page shows
// the restore starting and takes no other restore meanwhile.
void RemoteViewController::lookAtExistingFilesThenSend(RestoreExistingFiles::Look look, const QVariantMap &request)
{
    showRestoreStarting(tr("Looking at the files already in the restore folder…"));
    const QString destination = look.destination;
    const QPointer<RemoteViewController> self(this);
    (void)QtConcurrent::run([self, look = std::move(look), request, destination] {
        const QStringList files = RestoreExistingFiles::differingFiles(look);
        QMetaObject::invokeMethod(
            qApp,
            [self, files, request, destination] {
                if (self)
                    self->existingFilesLooked(files, destination, request);
            },
            Qt::QueuedConnection);
    });
}

void RemoteViewController::existingFilesLooked(const QStringList &files, const QString &destination, QVariantMap request)
{
    mExistingFiles.setChoice(RestoreExistingFiles::Choice::KeepBoth);
    // The page went meanwhile (a sign-out): nothing goes out.
    if (!restoreView()) {
        resetRestoreControls(tr("The restore was cancelled: nothing was restored."));
        return;
    }
    if (!files.isEmpty()) {
        const std::optional<RestoreExistingFiles::Choice> answer =
            mExistingFilesAsker ? mExistingFilesAsker(files, destination) : askAboutExistingFiles(files, destination);
        if (!answer) {
            resetRestoreControls(tr("The restore was cancelled: nothing was restored."));
            return;
        }
        mExistingFiles.setChoice(*answer);
    }
    request.insert(QStringLiteral("operationData"), mExistingFiles.withChoice(request.value(QStringLiteral("operationData")).toMap()));
    sendRestoreRequest(request);
}

std::optional<RestoreExistingFiles::Choice> RemoteViewController::askAboutExistingFiles(const QStringList &files,
                                                                                        const QString &destination)
{
    QMessageBox box(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")),
                    RestoreExistingFiles::question(files, destination), QMessageBox::NoButton, mView);
    box.setObjectName(QStringLiteral("existingFilesQuestion"));
    box.setWindowModality(Qt::WindowModal);
    const auto add = [&box](const QString &title, QMessageBox::ButtonRole role, const char *name) {
        QPushButton *button = box.addButton(title, role);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    QPushButton *replace = add(tr("Replace"), QMessageBox::DestructiveRole, "mReplaceButton");
    QPushButton *both = add(tr("Keep Both"), QMessageBox::AcceptRole, "mKeepBothButton");
    QPushButton *skip = add(tr("Skip"), QMessageBox::RejectRole, "mSkipButton");
    QPushButton *cancel = add(tr("Cancel"), QMessageBox::RejectRole, "mCancelButton");
    // Return keeps both, which loses nothing; Escape cancels.
    box.setDefaultButton(both);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace)
        return RestoreExistingFiles::Choice::Replace;
    if (box.clickedButton() == both)
        return RestoreExistingFiles::Choice::KeepBoth;
    if (box.clickedButton() == skip)
        return RestoreExistingFiles::Choice::Skip;
    return std::nullopt;
}

QString RemoteViewController::performVersionRestore(VersionViewController *panel, RestoreRequestingPage *requester)
{
    const bool own = !panel || panel == mVersionViewController;
    const QVariantMap request = (own ? mVersionViewController : panel)->fileVersionRestoreRequest();
    QString refusal = restoreRefusal();
    if (refusal.isEmpty() && request.isEmpty())
        refusal = tr("Choose the version to restore in the list of versions first.");
    if (!refusal.isEmpty()) {
        showStatus(refusal);
        mShownRefusal = refusal;
        return refusal;
    }
    if (own)
        removeVersionView();
    setRequestingPage(requester);
    sendRestoreRequest(request);
    return {};
}

void RemoteViewController::setRequestingPage(RestoreRequestingPage *requester)
{
    mRequestingPage = requester;
    mRequestingPageObject = dynamic_cast<QObject *>(requester);
}

RestoreRequestingPage *RemoteViewController::takeRequestingPage()
{
    RestoreRequestingPage *requester = mRequestingPageObject ? mRequestingPage : nullptr;
    setRequestingPage(nullptr);
    return requester;
}

QVariantMap RemoteViewController::accountUserDetails() const
{
    return mHost->accountUserDetails();
}

void RemoteViewController::sendToDaemon(const QVariantMap &message)
{
    mHost->sendToDaemon(message);
}

void RemoteViewController::openServicePage(const QString &pathAndQuery)
{
    mHost->openServicePage(pathAndQuery);
}

QString RemoteViewController::currentDeviceId() const
{
    return mRestoreDeviceId.isEmpty() ? text(deviceInfo(), "device_id") : mRestoreDeviceId;
}

void RemoteViewController::setRestoreDevice(const QString &deviceId, const QString &nickname)
{
    const QString before = currentDeviceId();
    mRestoreDeviceId = deviceId;
    mRestoreNickName = nickname;
    if (!isSameDevice(currentDeviceId(), before))
        emit restoreDeviceChanged();
}

void RemoteViewController::sendRestoreRequest(QVariantMap request)
{
    QVariantMap operationData = request.value(QStringLiteral("operationData")).toMap();
    operationData.insert(QStringLiteral("restoreLocation"), QDir::cleanPath(restoreDestination()));
    const bool local = request.value(QStringLiteral("operationType")).toInt() == 3;
    // The device this page lists is the one the daemon restores from; an
    // empty id would replace the daemon's own. A local restore names its
    // drive instead.
    if (TRUtility::isDedupServer() && !currentDeviceId().isEmpty() && !local)
        operationData.insert(QStringLiteral("deviceID"), currentDeviceId());
    request.insert(QStringLiteral("operationData"), operationData);
    request.insert(QStringLiteral("actionType"), 0);
    mLocalRestoreRunning = local;
    showRestoreStarting(tr("Preparing the restore…"));
    // Only what comes from the account online asks the service first.
    if (local || !mHost->checksTrustedDevice()) {
        mHost->sendDataToDaemonForCoreOperationWithDetails(request);
        return;
    }
    mTrustedDeviceCheck->checkForTrustedIP([this, request] { mHost->sendDataToDaemonForCoreOperationWithDetails(request); },
                                           [this](const QString &why) {
                                               // The service could not say: an alert. A closed
                                               // code window is the user's own choice.
                                               if (!why.isEmpty())
                                                   showNotice(mView, QStringLiteral("trustedDeviceNotice"), why);
                                               resetRestoreControls(why);
                                           });
}

void RemoteViewController::showRestoreStarting(const QString &what)
{
    mIsRestoreRunning = true;
    mIsInteractive = true;
    mRestoreView->mRestoreButton->setEnabled(false);
    mRestoreView->mRestoreSummaryPanel->hide();
    mRestoreView->mProgressPanel->show();
    mRestoreView->mOpLabel->setText(what);
    mRestoreView->mOutputLabel->clear();
    mRestoreView->mProgressBar->setValue(0);
    mHost->setRestoreMiniPercentage(QStringLiteral("0 %"));
    mHost->setRestoreMiniProgressHidden(false);
    showStatus(QString());
}

void RemoteViewController::resetRestoreControls(const QString &why)
{
    mIsRestoreRunning = false;
    mLocalRestoreRunning = false;
    mHost->setRestoreMiniProgressHidden(true);
    const QString shown =
        why.isEmpty() ? tr("The restore was not started: this computer has not been confirmed as a trusted device.") : why;
    // The search and trash pages wait for the end of the restores they ask for.
    if (RestoreRequestingPage *requester = takeRequestingPage())
        requester->operationDidFailWithError(shown);
    emit restoreEnded(shown);
    if (!restoreView())
        return;
    mRestoreView->mRestoreButton->setEnabled(true);
    mRestoreView->mProgressPanel->hide();
    showStatus(shown);
}

// ================= snapshots

QString RemoteViewController::snapshotEndMicroseconds(const QString &localDate)
{
    const QDateTime moment = QDateTime::fromString(localDate, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    return moment.isValid() ? QString::number(moment.toSecsSinceEpoch() * 1000000) : QString();
}

SnapshotCalendar *RemoteViewController::calendarWindow() const
{
    return mCalendarWindow;
}

void RemoteViewController::snapShotForDedupAction()
{
    if (!restoreView() || !TRUtility::isDedupServer())
        return;
    if (isAdoptToComputerPromptNeeded()) {
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
        return;
    }
    if (!mCalendarWindow) {
        mCalendarWindow = new SnapshotCalendar(mView);
        connect(mCalendarWindow, &QDialog::accepted, this, [this] { enterSnapshotView(mCalendarWindow->chosenMoment()); });
    }
    mCalendarWindow->resetToNow();
    mCalendarWindow->open();
}

void RemoteViewController::enterSnapshotView(const QDateTime &moment)
{
    if (!restoreView() || !moment.isValid())
        return;
    // A moment still to come holds nothing more than now does.
    const QDateTime chosen = std::min(moment, QDateTime::currentDateTime());
    const QDateTime toTheSecond(chosen.date(), QTime(chosen.time().hour(), chosen.time().minute(), chosen.time().second()));
    // The ticks made so far belong to the files as they are now.
    flushRestoreSet();
    isSnapShotForDedup = true;
    saveEmptyDataToDisk();
    endDate = toTheSecond.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    hideRestoreVersionWindowIfItIsOpened();
    mRestoreView->mSnapshotBackupLabel->setText(
        tr("List of files backed up on or before %1").arg(KVDisplayFormat::dateTime(toTheSecond)));
    showSnapshotControls(true);
    refreshRestoreTree();
}

void RemoteViewController::leaveSnapshotView()
{
    if (!isSnapShotForDedup)
        return;
    flushRestoreSet();
    saveEmptyDataToDisk();
    isSnapShotForDedup = false;
    endDate.clear();
    showSnapshotControls(false);
    if (restoreView())
        refreshRestoreTree();
}

void RemoteViewController::showSnapshotControls(bool snapshot)
{
    mRestoreView->mSnapshotBackupLabel->setVisible(snapshot);
    mRestoreView->mChangeDateBtn->setVisible(snapshot);
    mRestoreView->mBackButton->setVisible(snapshot);
    mRestoreView->mRefreshButton->setVisible(!snapshot);
    // The trash, the search and the snapshots are the account's online: a
    // search finds the files as they are now, not as a snapshot or a local
    // backup shows them.
    // An older account keeps no trash; the daemon searches it.
    const bool online = mLocalSource.isEmpty();
    const bool storageAccount = online && !isOlderAccount();
    mRestoreView->mViewTrashButton->setVisible(!snapshot && storageAccount);
    mRestoreView->mSearchButton->setVisible(!snapshot && online);
    mRestoreView->mSnapShotForDedup->setVisible(!snapshot && online && TRUtility::isDedupServer());
    mRestoreView->mSnapshotsSwitch->setVisible(!snapshot && online && isOlderAccount());
    // Only the storage service keeps versions of a file.
    mRestoreView->mOutlineView->setColumnHidden(RestoreTreeModel::VersionColumn, !storageAccount);
    const QVariantMap details = mHost->accountUserDetails();
    mController->setSnapshotNames(online && isOlderAccount() ? details.value(QStringLiteral("Username")).toString() : QString(),
                                  details.value(QStringLiteral("KavoraUsername")).toString());
    if (online && isOlderAccount())
        showSnapshotsSwitch(RSyncSnapshotsController::FetchSnapshotStatusForUser(details.value(QStringLiteral("Username")).toString()));
    mRestoreView->mDestination->setEnabled(!snapshot);
}

void RemoteViewController::didReceiveOperationProgress(const QVariantMap &report)
{
    if (!restoreView())
        return;
    const int type = report.value(QStringLiteral("progressType")).toInt();
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
        restoreProgressed(report, type);
        break;
    case 6:
        restoreCompleted(report);
        break;
    default:
        // A restore is never paused from the application: a pause or a
        // resume changes nothing here.
        KVAppTrace::log(QStringLiteral("ProgressIssue Couldn't recognize progressType %1 %2").arg(type).arg(reportText(report)));
    }
}

void RemoteViewController::restoreProgressed(const QVariantMap &report, int type)
{
    if (report.value(QStringLiteral("operationType")).toInt() == 3 && !mLocalRestoreRunning)
        followLocalRestore();
    // The first report of a run, or its start: what the page said of an
    // earlier run goes, and a scheduled run changes what the scheduler's
    // summary says.
    if (type == 0 || !mIsRestoreRunning) {
        mRestoreView->mRestoreSummaryPanel->hide();
        showStatus(QString());
        if (!mIsInteractive)
            mHost->displayNextSchedule();
    }
    // A restore this page did not start (another client, a schedule) shows too.
    mIsRestoreRunning = true;
    mRestoreView->mRestoreButton->setEnabled(false);
    mRestoreView->mProgressPanel->show();
    mHost->setRestoreMiniProgressHidden(false);
    if (type == 0) {
        mRestoreView->mOpLabel->setText(tr("Restoring…"));
    } else if (type == 1) {
        const QVariantMap progress = report.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("progressData")).toMap();
        const QString percentage = progress.value(QStringLiteral("percentage")).toString();
        const int value = std::clamp(int(QString(percentage).remove(QLatin1Char('%')).trimmed().toDouble()), 0, 100);
        mRestoreView->mProgressBar->setValue(value);
        mHost->setRestoreMiniPercentage(QStringLiteral("%1 %").arg(value));
        const QString file = progress.value(QStringLiteral("filename")).toString();
        if (!file.isEmpty())
            mRestoreView->mOutputLabel->setText(tr("Restoring %1").arg(RestoreTreeModel::displayName(file)));
        mRestoreView->mOpLabel->setText(tr("Restoring… %1%").arg(value));
    } else if (type == 3) {
        mRestoreView->mOutputLabel->setText(tr("Retrying..."));
    }
}

void RemoteViewController::restoreCompleted(const QVariantMap &report)
{
    const QVariantMap data = report.value(QStringLiteral("operationData")).toMap();
    const int status = data.value(QStringLiteral("completionStatus")).toInt();
    KVAppTrace::log(QStringLiteral("received restore completion with data %1").arg(status));
    // 0 done, 1 failed, 2 stopped; anything else is no end the page knows
    // (the main controller still takes the job off its list).
    if (status < 0 || status > 2) {
        KVAppTrace::log(QStringLiteral("ProgressIssue Couldn't recognize completionCode %1 %2").arg(status).arg(reportText(report)));
        return;
    }
    const bool scheduled = !mIsInteractive;
    mIsRestoreRunning = false;
    mLocalRestoreRunning = false;
    mIsInteractive = true;
    mRestoreView->mRestoreButton->setEnabled(true);
    mRestoreView->mProgressPanel->hide();
    mHost->setRestoreMiniProgressHidden(true);
    mHost->setRestoreMiniPercentage(QStringLiteral("0 %"));
    // The scheduler has moved the job on by now: its summary says when it
    // runs next, not that it runs.
    if (scheduled)
        mHost->displayNextSchedule();
    const QVariantMap stats = data.value(QStringLiteral("statsData")).toMap();
    const auto count = [&stats](const char *key) { return stats.value(QLatin1String(key)).toLongLong(); };
    const QString outcome = status == 0 ? tr("The restore finished.") : status == 2 ? tr("The restore was stopped.")
                                                                                    : tr("The restore failed.");
    const QString error = text(stats, "errorString").trimmed();
    QStringList lines = {outcome,
                         tr("Start Time: %1").arg(KVDisplayFormat::sessionTime(text(stats, "startTime"))),
                         tr("End  Time: %1").arg(KVDisplayFormat::sessionTime(text(stats, "endTime"))),
                         QString(),
                         tr("Files considered for restore: %1").arg(count("fileCountConsideredForEngine")),
                         tr("Files already present in the restore location: %1").arg(count("fileCountSyncForEngine")),
                         tr("Files restored now: %1, Size: %2")
                             .arg(count("fileCountSuccessForEngine"))
                             .arg(TRUtility::formatedFileSizeAsString(stats.value(QStringLiteral("totalBackedUpFileSizeForEngine"))))};
    // Local files that differed from the restored copies, as chosen (a
    // restore nobody was asked about keeps both).
    if (count("fileCountReplacedForEngine") != 0)
        lines << tr("Local files replaced by the restored copy: %1").arg(count("fileCountReplacedForEngine"));
    if (count("fileCountKeptBothForEngine") != 0)
        lines << tr("Local files kept, the restored copy beside them: %1").arg(count("fileCountKeptBothForEngine"));
    if (count("fileCountSkippedForEngine") != 0)
        lines << tr("Files skipped, the local file kept: %1").arg(count("fileCountSkippedForEngine"));
    if (count("fileCountFailureForEngine") != 0)
        lines << tr("Files failed to restore: %1").arg(count("fileCountFailureForEngine"));
    if (!error.isEmpty())
        lines << error;
    const QString location = text(data, "restoreLocation").isEmpty() ? restoreDestination() : text(data, "restoreLocation");
    lines << tr("Restored to: %1").arg(location);
    // The summary is for the desktop user who asked for the restore, and
    // only when it went through; a failure or a stop of this user's restore
    // is said under the tree. A file's older version restored is offered
    // to be viewed instead.
    const bool ownProfile = report.value(QStringLiteral("profileName")).toString() == KVAppUser::profileName();
    const int detailedType = report.value(QStringLiteral("operationDetailedType")).toInt();
    const bool versionRestore = detailedType == 6 || detailedType == 7;
    const QString told = error.isEmpty() ? outcome : outcome + QLatin1Char(' ') + error;
    RestoreRequestingPage *requester = takeRequestingPage();
    if (status == 0 && versionRestore) {
        if (ownProfile)
            offerToViewRestoredVersion(location);
    } else if (status == 0 && KVOperationSummary::shouldDisplaySummaryForOperationWithDetails(report, KVAppUser::profileName())) {
        // One summary, in the same panel on the page that asked too.
        mRestoreView->mRestoreSummaryTextView->setPlainText(lines.join(QLatin1Char('\n')));
        mRestoreView->mRestoreSummaryPanel->show();
        if (requester)
            requester->restoreSummaryDidArrive(lines.join(QLatin1Char('\n')));
    } else if (status != 0 && ownProfile) {
        showStatus(told);
    }
    // The set stays as it was; the list shows what the files hold now.
    flushRestoreSet();
    mRestoresetViewController->updateRestoreSet();
    if (requester) {
        if (status == 0)
            requester->operationDidFinishSuccessfully(outcome);
        else if (status == 1)
            requester->operationDidFailWithError(told);
        else
            requester->operationDidCancel(outcome);
    }
    if (status == 1)
        reactToRestoreFailure(error);
    emit restoreEnded(lines.join(QLatin1Char('\n')));
}

void RemoteViewController::offerToViewRestoredVersion(const QString &folder)
{
    // Shown without waiting: the daemon's next reports go on behind it.
    auto *panel = new AlertPaneWindowController(tr("View"), tr("Cancel"), QString(), nullptr, mView);
    panel->setObjectName(QStringLiteral("versionRestoredQuestion"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel->mOkButton(), &QPushButton::clicked, this, [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    for (QPushButton *button : {panel->mOkButton(), panel->mCancelButton()})
        connect(button, &QPushButton::clicked, panel, &QObject::deleteLater);
    panel->displayMessage(
        tr("Restore operation has been completed successfully. Click the 'View' button to view the restored item(s)."),
        TRLocalizedString(QStringLiteral("ApplicationFullName")), false);
}

void RemoteViewController::reactToRestoreFailure(const QString &error)
{
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("failed to get the device information")) || lower.contains(QLatin1String("invalid device id")))
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
    else if (lower.contains(QLatin1String("encryption verification failed")))
        mHost->ShowAlertForEncryptionVerification();
}

QString RemoteViewController::summaryText() const
{
    return restoreView() ? mRestoreView->mRestoreSummaryTextView->toPlainText() : QString();
}

// ================= versions

QMenu *RemoteViewController::contextMenuForIndex(const QModelIndex &index)
{
    auto *menu = new QMenu(mView);
    const RestoreTreeModel::Node *node = mController->nodeAtIndex(index);
    // Versions, renames, sizes and properties act on the account online,
    // never on a local backup; a local backup's items can be taken out of
    // its database, and the database rebuilt.
    if (!mLocalSource.isEmpty()) {
        QAction *reindex = menu->addAction(tr("Re-index Database…"), this, [this] {
            const QString question = tr("This operation will rearrange and verify the integrity of data on your device. "
                                        "This may take several minutes. Would you like to proceed?\n\nNote: During "
                                        "re-indexing you cannot perform backup, restore, delete or search operations.\n");
            if (!reIndexRefused() && askQuestion(mView, QStringLiteral("reIndexQuestion"), question))
                reIndexLocalDisk();
        });
        reindex->setObjectName(QStringLiteral("mReIndexMenuItem"));
        reindex->setEnabled(!mIsRestoreRunning && !mIsReIndexInProgress);
        if (!node || !node->isSafe)
            return menu;
        QAction *remove = menu->addAction(tr("Delete…"), this, [this, itemPath = node->itemPath] { confirmAndDelete(itemPath); });
        remove->setObjectName(QStringLiteral("mDeleteMenuItem"));
        remove->setEnabled(!mIsRestoreRunning && !mIsReIndexInProgress);
        return menu;
    }
    if (!node || !node->isSafe)
        return menu;
    const QString itemPath = node->itemPath;
    if (!node->isFile) {
        menu->addAction(tr("Refresh"), this, [this, itemPath] { refreshFolder(itemPath); })->setObjectName(QStringLiteral("mRefreshMenuItem"));
        // A snapshot shows the past; a search finds the files as they are now.
        if (!isSnapShotForDedup)
            menu->addAction(tr("Search in This Folder"), this, [this, itemPath] {
                    emit searchInFolderRequested(QLatin1Char('/') + itemPath + QLatin1Char('/'));
                })->setObjectName(QStringLiteral("mSearchMenuItem"));
    }
    if (isOlderAccount())
        return olderAccountMenu(menu, itemPath, !node->isFile);
    QAction *info = node->isFile ? menu->addAction(tr("Properties…"), this, [this, itemPath] { getInfoForItem(itemPath); })
                                 : menu->addAction(tr("Get Size"), this, [this, itemPath] { getFolderSize(itemPath); });
    info->setObjectName(node->isFile ? QStringLiteral("mPropertiesMenuItem") : QStringLiteral("mGetSizeMenuItem"));
    // A snapshot shows the past: its items are restored, never changed.
    if (isSnapShotForDedup)
        return menu;
    if (node->isFile && node->version >= 2) {
        QAction *versions = menu->addAction(tr("Show Versions…"), this, [this, itemPath] { showVersionHistory(itemPath); });
        versions->setObjectName(QStringLiteral("mShowViewPreviousVersionsMenuItem"));
    }
    QAction *remove = menu->addAction(tr("Delete…"), this, [this, itemPath] { confirmAndDelete(itemPath); });
    remove->setObjectName(QStringLiteral("mDeleteMenuItem"));
    QAction *rename = menu->addAction(tr("Rename…"), this, [this, itemPath, name = node->name] {
        bool accepted = false;
        const QString chosen = QInputDialog::getText(mView, tr("Rename"), tr("New name:"), QLineEdit::Normal, name, &accepted);
        if (accepted && chosen != name)
            renameItem(itemPath, chosen);
    });
    rename->setObjectName(QStringLiteral("mRenameMenuItem"));
    return menu;
}

void RemoteViewController::confirmAndDelete(const QString &itemPath)
{
    if (askQuestion(mView, QStringLiteral("deleteQuestion"), deleteQuestion({itemPath}, false)))
        deleteItems({itemPath});
}

void RemoteViewController::showSnapshotsSwitch(bool on)
{
    mRestoreView->mSnapshotsSwitch->setText(on ? tr("Turn Snapshots Off") : tr("Turn Snapshots On"));
}

// The service keeps an older account's nightly snapshots when asked.
void RemoteViewController::switchSnapshots()
{
    auto *snapshots = new RSyncSnapshotsController(mHost->accountUserDetails(), this);
    const auto done = [this](RSyncSnapshotsController *controller, const QString &message) {
        controller->deleteLater();
        mRestoreView->mSnapshotsSwitch->setEnabled(true);
        showSnapshotsSwitch(controller->snapShotsStatus());
        showStatus(message);
    };
    connect(snapshots, &RSyncSnapshotsController::RSyncSnapshotsEnabledSuccessfully, this,
            [done](RSyncSnapshotsController *controller) { done(controller, tr("Snapshots are on.")); });
    connect(snapshots, &RSyncSnapshotsController::RSyncSnapshotsDisabledSuccessfully, this,
            [done](RSyncSnapshotsController *controller) { done(controller, tr("Snapshots are off.")); });
    connect(snapshots, &RSyncSnapshotsController::RSyncSnapShotsOperationDidFailWithError, this,
            [done](const QString &message, RSyncSnapshotsController *controller) { done(controller, message); });
    mRestoreView->mSnapshotsSwitch->setEnabled(false);
    showStatus(tr("Asking the service…"));
    if (snapshots->snapShotsStatus())
        snapshots->disableSnapshots();
    else
        snapshots->enableSnapshots();
}

// An older account's scripts size a folder and delete for good; the
// storage tool's properties, versions and renames are not theirs.
QMenu *RemoteViewController::olderAccountMenu(QMenu *menu, const QString &itemPath, bool isFolder)
{
    if (isFolder)
        menu->addAction(tr("Get Size"), this, [this, itemPath] { getFolderSize(itemPath); })->setObjectName(QStringLiteral("mGetSizeMenuItem"));
    if (RestoreTreeModel::isOlderSnapshotPath(itemPath))
        return menu;
    QAction *remove = menu->addAction(tr("Delete…"), this, [this, itemPath] { confirmAndDelete(itemPath); });
    remove->setObjectName(QStringLiteral("mDeleteMenuItem"));
    return menu;
}

void RemoteViewController::refreshFolder(const QString &itemPath)
{
    const QModelIndex index = mController->indexForPath(itemPath);
    if (!index.isValid())
        return;
    // A folder never opened is listed by opening it.
    if (!mController->refreshFolder(itemPath) || !mRestoreView->mOutlineView->isExpanded(index))
        mRestoreView->mOutlineView->expand(index);
}

QString RemoteViewController::renameItem(const QString &itemPath, const QString &newName)
{
    if (!RestoreTreeModel::isPlainName(newName)) {
        const QString refusal = tr("\"%1\" cannot be a name: it is empty or holds \"/\", a control character, or is \".\" or \"..\".")
                                    .arg(RestoreTreeModel::displayName(newName));
        showStatus(refusal);
        return refusal;
    }
    const QString folder = itemPath.section(QLatin1Char('/'), 0, -2);
    const QString newPath = folder.isEmpty() ? newName : folder + QLatin1Char('/') + newName;
    auto *rename = new KVRenameController(mHost->accountUserDetails(), this);
    if (TRUtility::isDedupServer())
        rename->setDeviceId(currentDeviceId());
    connect(rename, &KVRenameController::renameDiDFinish, this, [this, folder](const QString &failure, KVRenameController *done) {
        done->deleteLater();
        if (mController->isFetched(folder))
            requestListing(folder);
        showStatus(failure.isEmpty() ? QString() : tr("The item could not be renamed: %1").arg(failure.trimmed()));
        logOperation(QStringLiteral("Rename"), failure.isEmpty() ? 1 : 0, failure);
        emit itemRenamed(failure);
    });
    rename->startRenameWithPaths({{QLatin1Char('/') + itemPath, QLatin1Char('/') + newPath}});
    return {};
}

bool RemoteViewController::isOlderAccount() const
{
    const QVariantMap details = mHost->accountUserDetails();
    return details.contains(QStringLiteral("isStova")) && !details.value(QStringLiteral("isStova")).toBool();
}

// The folders of the items listed again, so that the tree shows what is left.
void RemoteViewController::deletionEnded(const QStringList &itemPaths, const QStringList &deleted, const QString &failure)
{
    QStringList folders;
    for (const QString &item : itemPaths)
        folders << item.section(QLatin1Char('/'), 0, -2);
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders)) {
        if (mController->isFetched(folder))
            requestListing(folder);
    }
    const QString done = isOlderAccount() ? tr("Deleted: %n item(s).", nullptr, int(deleted.size()))
                                          : tr("Moved to the trash: %n item(s).", nullptr, int(deleted.size()));
    showStatus(failure.isEmpty() ? done : tr("Not everything could be deleted: %1").arg(failure));
    logOperation(QStringLiteral("Delete"), deleted.size(), failure);
    emit itemsDeleted(deleted, failure);
}

// The daemon takes what an older account's delete removed out of the
// account's listing and cleanup table: the items are handed over grouped by
// their computer folder, added to any list it has not read yet.
void RemoteViewController::tellDaemonOlderAccountItemsDeleted(const QStringList &deleted)
{
    if (deleted.isEmpty())
        return;
    const QString path = KVAppUser::homePath(QStringLiteral("RestoreDeletedFilesProductionList"), {accountUserName()});
    QVariantMap byComputer = PropertyList::readFile(path).toMap();
    for (const QString &item : deleted) {
        const QString computer = item.section(QLatin1Char('/'), 0, 0);
        QStringList paths = byComputer.value(computer).toStringList();
        paths << item.mid(computer.size());
        byComputer.insert(computer, paths);
    }
    QString error;
    if (!PropertyList::writeFile(path, byComputer, &error)) {
        KVAppTrace::log(QStringLiteral("The deleted items could not be handed to the daemon: %1").arg(error));
        return;
    }
    mHost->sendToDaemon({{QStringLiteral("type"), QStringLiteral("DeleteFilesFromDB")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                              {QStringLiteral("UserName"), accountUserName()},
                                                              {QStringLiteral("Location"), QStringLiteral("Online")}}}});
}

// An older account keeps no trash: its script deletes for good.
void RemoteViewController::deleteOlderAccountItems(const QStringList &itemPaths)
{
    auto *deletion = new RSyncDeleteController(mHost->accountUserDetails(), this);
    auto deleted = std::make_shared<QStringList>();
    connect(deletion, &RSyncDeleteController::deleteDidReceiveData, this, [deleted, itemPaths](const QVariantList &records) {
        for (const QVariant &record : records) {
            const QString path = record.toMap().value(QStringLiteral("FilePath")).toString().mid(1);
            if (itemPaths.contains(path))
                deleted->append(path);
        }
    });
    connect(deletion, &RSyncDeleteController::deleteDidFinishSuccessfully, this, [this, itemPaths, deleted](RSyncDeleteController *done) {
        done->deleteLater();
        tellDaemonOlderAccountItemsDeleted(*deleted);
        deletionEnded(itemPaths, *deleted, QString());
    });
    connect(deletion, &RSyncDeleteController::deleteDidFailWithError, this,
            [this, itemPaths, deleted](const QString &message, RSyncDeleteController *done) {
                done->deleteLater();
                tellDaemonOlderAccountItemsDeleted(*deleted);
                deletionEnded(itemPaths, *deleted, message);
            });
    showStatus(tr("Deleting…"));
    deletion->startDelete(itemPaths);
}

void RemoteViewController::deleteItems(const QStringList &itemPaths)
{
    if (!mLocalSource.isEmpty()) {
        deleteLocalItems(itemPaths);
        return;
    }
    if (isOlderAccount()) {
        // The server's nightly snapshots are its own history of the
        // account: its delete script would take them for good.
        if (std::any_of(itemPaths.cbegin(), itemPaths.cend(), &RestoreTreeModel::isOlderSnapshotPath)) {
            const QString refusal = tr("The snapshot files selected cannot be deleted.");
            showStatus(refusal);
            emit itemsDeleted({}, refusal);
            return;
        }
        deleteOlderAccountItems(itemPaths);
        return;
    }
    auto *deletion = new StovaDeleteController(mHost->accountUserDetails(), this);
    if (TRUtility::isDedupServer())
        deletion->setDeviceId(currentDeviceId());
    connect(deletion, &StovaDeleteController::deletionFinished, this,
            [this, itemPaths](const QStringList &deleted, const QString &failure, StovaDeleteController *done) {
                done->deleteLater();
                deletionEnded(itemPaths, deleted, failure);
            });
    showStatus(tr("Moving to the trash…"));
    deletion->startDeletion(itemPaths);
}

// An older account's size script gives the folder's size alone, in
// kilobytes of 1000 bytes.
void RemoteViewController::getOlderAccountFolderSize(const QString &itemPath)
{
    auto *size = new RsyncFolderSizeController(mHost->accountUserDetails(), this);
    size->setFilePath(QLatin1Char('/') + itemPath);
    connect(size, &RsyncFolderSizeController::FolderSizeCalculationDidFinishSuccessfully, this,
            [this, itemPath](RsyncFolderSizeController *done, const QVariantMap &result) {
                done->deleteLater();
                FolderSizeCalculationDidFinish(itemPath, result, false);
            });
    connect(size, &RsyncFolderSizeController::FolderSizeCalculationDidFailWithError, this,
            [this, itemPath](const QString &error, RsyncFolderSizeController *done) {
                done->deleteLater();
                FolderSizeCalculationDidFailWithError(itemPath, error);
            });
    size->startFolderSizeCalculation();
}

void RemoteViewController::getFolderSize(const QString &itemPath)
{
    showStatus(tr("Calculating Folder Size... "));
    if (isOlderAccount()) {
        getOlderAccountFolderSize(itemPath);
        return;
    }
    auto *size = new StovaFolderSizeController(mHost->accountUserDetails(), this);
    size->setFilePath(QLatin1Char('/') + itemPath);
    if (TRUtility::isDedupServer())
        size->setDeviceId(currentDeviceId());
    if (isSnapShotForDedup)
        size->setEndDateForSnapShot(snapshotEndMicroseconds(endDate));
    connect(size, &StovaFolderSizeController::FolderSizeCalculationDidFinishSuccessfully, this,
            [this, itemPath](StovaFolderSizeController *done, const QVariantMap &result) {
                done->deleteLater();
                FolderSizeCalculationDidFinish(itemPath, result, true);
            });
    size->startFolderSizeCalculation();
}

// A negative size is the tool's status: the account's state is acted on as
// for any of its runs. A size is shown in an alert; the storage service's
// counts files too, the older accounts' script counts kilobytes alone.
void RemoteViewController::FolderSizeCalculationDidFinish(const QString &itemPath, const QVariantMap &result, bool counted)
{
    showStatus(QString());
    const double size = result.value(QStringLiteral("fileSize")).toDouble();
    if (!result.contains(QStringLiteral("fileSize")) || size < 0) {
        folderSizeStatus(result.contains(QStringLiteral("fileSize")) ? qRound(size) : -1);
    } else if (counted && result.contains(QStringLiteral("FileCount"))) {
        const qint64 files = result.value(QStringLiteral("FileCount")).toLongLong();
        showNotice(mView, QStringLiteral("folderSizeNotice"),
                   tr("Folder Size: %1\nFile Count: %2")
                       .arg(TRUtility::formatedFileSizeAsString(quint64(std::llround(size))), QString::number(std::max<qint64>(files, 0))));
    } else {
        showNotice(mView, QStringLiteral("folderSizeNotice"),
                   tr("Folder Size: %1").arg(TRUtility::formatedFileSizeAsString(quint64(std::llround(size * (counted ? 1.0 : 1000.0))))));
    }
    emit folderSizeFetched(itemPath, result);
}

void RemoteViewController::folderSizeStatus(int status)
{
    switch (status) {
    case -2:
        showNotice(mView, QStringLiteral("folderSizeNotice"), tr("Your account is under maintenance. Try later."));
        break;
    case -3:
        mHost->performLogOutOnAccountCancel();
        break;
    case -4:
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
        break;
    case -5:
        mHost->ShowAlertForEncryptionVerification();
        break;
    default:
        showNotice(mView, QStringLiteral("folderSizeNotice"), tr("Unable to retrieve the file size at this moment. Try again later. "));
        break;
    }
}

void RemoteViewController::FolderSizeCalculationDidFailWithError(const QString &itemPath, const QString &error)
{
    KVAppTrace::log(QStringLiteral("Folder Siz eCalculation Did Fail With Error =%1\n").arg(error));
    const QString failure = tr("Unable to fetch folder size. Try later.");
    showStatus(failure);
    QTimer::singleShot(5000, this, [this, failure] {
        if (restoreView() && mRestoreView->mStatusLabel->text() == failure)
            showStatus(QString());
    });
    emit folderSizeFetched(itemPath, {});
}

StovaGetInfoController *RemoteViewController::getInfoController(QObject *parent)
{
    auto *info = new StovaGetInfoController(mHost->accountUserDetails(), parent);
    info->setIsDedupServer(TRUtility::isDedupServer());
    if (TRUtility::isDedupServer())
        info->setDeviceId(currentDeviceId());
    if (!mLocalSource.isEmpty()) {
        info->setLocalDrive(mLocalSource);
        if (LocalSelectedIndex < localDiskDetailArray.size())
            info->setLocalNickName(localDiskDetailArray.at(LocalSelectedIndex).nickname);
        info->setDaemonSender([this](const QVariantMap &message) { mHost->sendToDaemon(message); });
        connect(this, &RemoteViewController::localPropertiesReceived, info, &StovaGetInfoController::queryFinishedWithOutput);
    }
    return info;
}

void RemoteViewController::didReceiveLocalProperties(const QVariantMap &answer)
{
    emit localPropertiesReceived(answer);
}

void RemoteViewController::getInfoForItem(const QString &itemPath)
{
    auto *info = getInfoController(this);
    const QString name = RestoreTreeModel::displayName(itemPath.section(QLatin1Char('/'), -1));
    connect(info, &StovaGetInfoController::didFetchProperties, this, [this, info, itemPath, name](const QVariantMap &properties) {
        info->deleteLater();
        const auto field = [&properties](const char *key) {
            const QString value = properties.value(QLatin1String(key)).toString();
            return value.isEmpty() ? QStringLiteral("–") : value;
        };
        showStatus(tr("\"%1\": %2, modified %3, first stored %4, last stored %5.")
                       .arg(name, TRUtility::formatedFileSizeAsString(properties.value(QStringLiteral("FileSize")).toULongLong()),
                            field("ModificationTime"), field("CreationTime"), field("AccessTime")));
        emit propertiesFetched(itemPath, properties, QString());
    });
    connect(info, &StovaGetInfoController::unableToFetchProperties, this, [this, info, itemPath, name](const QString &, const QString &error) {
        info->deleteLater();
        showStatus(tr("The properties of \"%1\" could not be read: %2").arg(name, error.trimmed()));
        emit propertiesFetched(itemPath, {}, error.isEmpty() ? tr("the storage tool failed") : error);
    });
    info->getInfoForPath(QLatin1Char('/') + itemPath);
}

void RemoteViewController::showVersionHistory(const QString &path)
{
    if (!restoreView())
        return;
    const QString filePath = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    removeVersionView();
    showVersionView();
    mVersionViewController->listVersions(filePath, mHost->accountUserDetails(), currentDeviceId(), TRUtility::isDedupServer());
}

void RemoteViewController::showVersionView()
{
    if (!restoreView() || !mVersionViewController->view())
        return;
    mVersionViewController->view()->show();
    const int height = mRestoreView->mSplitView->height();
    mRestoreView->mSplitView->setSizes({std::max(height - 220, 120), 220});
}

void RemoteViewController::removeVersionView()
{
    if (mVersionViewController->view())
        mVersionViewController->view()->hide();
}

void RemoteViewController::hideRestoreVersionWindowIfItIsOpened()
{
    if (isVersionViewShown())
        removeVersionView();
}

bool RemoteViewController::isVersionViewShown() const
{
    return restoreView() && mVersionViewController->view() && mVersionViewController->view()->isVisibleTo(mRestoreView);
}

bool RemoteViewController::offersItemInfo() const
{
    return !isOlderAccount() && !(!mLocalSource.isEmpty() && TRUtility::isWifiDiskForUser(accountUserName()));
}

QString RemoteViewController::statusText() const
{
    return restoreView() ? mRestoreView->mStatusLabel->text() : QString();
}

void RemoteViewController::showStatus(const QString &status)
{
    if (restoreView()) {
        mRestoreView->mStatusLabel->setText(status);
        mRestoreView->mStatusLabel->setHidden(status.isEmpty());
    }
}
