// The device check of deduplicated accounts: each computer backs up into a
// device entry of its own; at sign-in, and whenever the daemon or an
// operation says the device id is not the account's, the account's devices
// are listed with the storage tool, and this computer either keeps its
// device, takes over another one or gets a new one through the adopt window
// (AdoptAnotherComputerViewController). A device entry that is gone signs
// the account out.
#include "Kavora/Restore/RestoreDeviceCheck.h"

#include "CommonSources/AppModels/StorageToolFailure.h"

#include "Kavora/Restore/AdoptAnotherComputerViewController.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "Kavora/Restore/RemoteViewHost.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "Kavora/Restore/StovaRESTListingController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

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

} // namespace

const QString RestoreDeviceCheck::kDevicePrefix = QStringLiteral("kvd_");
const QString RestoreDeviceCheck::kDeviceSuffix = QStringLiteral("_dvk");

QString RestoreDeviceCheck::wrappedDeviceId(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return {};
    return kDevicePrefix + plainDeviceId(deviceId) + kDeviceSuffix;
}

QString RestoreDeviceCheck::plainDeviceId(const QString &deviceId)
{
    const int wrap = int(kDevicePrefix.size() + kDeviceSuffix.size());
    if (deviceId.size() > wrap && deviceId.startsWith(kDevicePrefix) && deviceId.endsWith(kDeviceSuffix))
        return deviceId.mid(kDevicePrefix.size(), deviceId.size() - wrap);
    return deviceId;
}

bool RestoreDeviceCheck::isSameDevice(const QString &deviceId, const QString &otherId)
{
    return plainDeviceId(deviceId) == plainDeviceId(otherId);
}

RestoreDeviceCheck::DeviceList RestoreDeviceCheck::parseDeviceList(const QString &output)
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

RestoreDeviceCheck::ListFailure RestoreDeviceCheck::classifyListError(const QString &error)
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

RestoreDeviceCheck::RestoreDeviceCheck(RemoteViewHost *host, RemoteViewController *page, QObject *parent)
    : QObject(parent), mHost(host), mPage(page)
{
}

RestoreDeviceCheck::~RestoreDeviceCheck()
{
    delete mAdoptCompViewController;
}

QString RestoreDeviceCheck::accountUserName() const
{
    return text(mHost->accountUserDetails(), "KavoraUsername");
}

QString RestoreDeviceCheck::currentDeviceId() const
{
    return mRestoreDeviceId.isEmpty() ? text(deviceInfo(), "device_id") : mRestoreDeviceId;
}

void RestoreDeviceCheck::setRestoreDevice(const QString &deviceId, const QString &nickname)
{
    const QString before = currentDeviceId();
    mRestoreDeviceId = deviceId;
    mRestoreNickName = nickname;
    if (!isSameDevice(currentDeviceId(), before))
        emit restoreDeviceChanged();
}

// ================= the device list

void RestoreDeviceCheck::checkForDevicesAndSHowAdoptWindowIsLoginTime(bool isLogin)
{
    isFromLogin = isLogin;
    getMultipleMachineIDsIsLogin(isLogin);
}

void RestoreDeviceCheck::getMultipleMachineIDsIsLogin(bool isLogin)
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

QVariantMap RestoreDeviceCheck::commandObject(const QString &nickname, const QString &deviceId) const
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

void RestoreDeviceCheck::listFailed(const QString &error)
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
void RestoreDeviceCheck::loginFailureView()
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

void RestoreDeviceCheck::privateKeyRetry(const QString &)
{
    ++attemptsForprivateKey;
    if (attemptsForprivateKey < 11) {
        mHost->showEncryptionKeyView(TRLocalizedString(QStringLiteral("Enter a valid encryption key")));
        return;
    }
    mHost->showEncryptionKeyView(TRLocalizedString(QStringLiteral("Too many attempts. Please try later")));
    QTimer::singleShot(600 * 1000, this, [this] { attemptsForprivateKey = 0; });
}

void RestoreDeviceCheck::parseDiskIdResponse(const QString &output, bool isLogin)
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
        emit onlineDevicesChanged();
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

bool RestoreDeviceCheck::machineAdoptStatusExists() const
{
    return mMachineAdoptHandled || QFile::exists(TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {accountUserName()}));
}

// ================= is this computer one of the listed devices

QVariantMap RestoreDeviceCheck::deviceInfo() const
{
    if (!mRecordedDeviceInfo.isEmpty())
        return mRecordedDeviceInfo;
    if (mDeviceInfoRejected)
        return {};
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {accountUserName()})).toMap();
}

bool RestoreDeviceCheck::isAdoptToComputerPromptNeeded()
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

bool RestoreDeviceCheck::checkForDeviceInfoInRootAndWriteToFile()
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

bool RestoreDeviceCheck::writeDeviceInfoToUserFile(const QVariantMap &entry)
{
    recordDevice(entry);
    KVAppTrace::log(QStringLiteral("************Copied device id: %1 from root************").arg(text(entry, "device_id")));
    return true;
}

// The device file lies in the daemon's folder: the daemon writes it, with
// its own copy of all accounts, from "SaveRootDeviceInfo".
void RestoreDeviceCheck::recordDevice(const QVariantMap &record)
{
    mRecordedDeviceInfo = {{QStringLiteral("device_id"), wrappedDeviceId(text(record, "device_id"))},
                           {QStringLiteral("server_root"), text(record, "server_root")}};
    mDeviceInfoRejected = false;
    // The account has a device again: a later loss signs out again.
    mMachineAdoptHandled = false;
    writeInRootDeviceInfoForUser(accountUserName().toLower(), mRecordedDeviceInfo);
}

void RestoreDeviceCheck::writeInRootDeviceInfoForUser(const QString &user, const QVariantMap &record)
{
    if (user.isEmpty() || record.isEmpty())
        return;
    mHost->sendToDaemon({{QStringLiteral("type"), QStringLiteral("SaveRootDeviceInfo")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("DeviceInfo"), QVariantMap{{user, record}}}}}});
}

// ================= the adopt window

AdoptAnotherComputerViewController *RestoreDeviceCheck::adoptWindow()
{
    if (!mAdoptCompViewController) {
        mAdoptCompViewController = new AdoptAnotherComputerViewController(this);
        mAdoptCompViewController->setMainController(mPage);
        connect(mAdoptCompViewController, &AdoptAnotherComputerViewController::finished, this,
                &RestoreDeviceCheck::adoptWindowFinished);
    }
    mAdoptCompViewController->setListOfDevices(mDeviceDetailsForPCAdoption);
    return mAdoptCompViewController;
}

void RestoreDeviceCheck::showAdoptComputerViewIsLogin(bool isLogin, const QString &error)
{
    AdoptAnotherComputerViewController *window = adoptWindow();
    window->reloadData();
    if (!error.isEmpty())
        KVAppTrace::log(QStringLiteral("Create/Adopt device validation failed with error: %1").arg(error));
    window->setIsLoginTime(isLogin);
    window->showChoiceWindow();
}

void RestoreDeviceCheck::adoptWindowFinished()
{
    if (mAdoptCompViewController)
        mAdoptCompViewController->deleteLater();
}

// ================= signed out when the device entry is gone

void RestoreDeviceCheck::logoutOnMachineAdopt(bool takenOver)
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

void RestoreDeviceCheck::createBucketWithNickname(const QString &nickname, bool performEnum)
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

void RestoreDeviceCheck::createBucketFinished(const QString &nickname, bool performEnum, const QString &output,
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
    isNewlyBucketCreated = true;
    mDeviceDetailsForPCAdoption.clear();
    if (isFromLogin) {
        isFromLogin = false;
        mHost->performLoginOnAdoptSuccessful();
    }
    mHost->startEnumerationForNewDevice();
    sendEmailOnNewDeviceInstallation();
}

void RestoreDeviceCheck::sendEmailOnNewDeviceInstallation()
{
    QNetworkRequest request = ScriptURLConnection::formRequest(KVAppSettings::webApplicationURL(QStringLiteral("/kavora/o/addNewComp")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    QJsonObject body;
    for (const auto &[name, value] : LoginValidator::accountCredentials(mHost->accountUserDetails()))
        body.insert(name, value);
    body.insert(QStringLiteral("devicename"), TRUtility::getBase64EncodedStringFromString(TRUtility::remoteManageComputereName()));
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

void RestoreDeviceCheck::CreateBucketWhenNoDevicesFound(bool isLogin)
{
    isFromLogin = isLogin;
    isListDeviceEmpty = true;
    createBucketWithNickname(QString(), false);
}

void RestoreDeviceCheck::linkBucketForUser(const QVariantMap &record, bool isLoginTime)
{
    if (!TRUtility::isDedupServer())
        return;
    KVDeviceCommand::run(KVDeviceCommand::LinkDevice, commandObject(text(record, "nick_name"), text(record, "device_id")),
                         mHost->accountUserDetails(), this, [this, record, isLoginTime](const KVDeviceCommand::Result &result) {
                             linkBucketFinished(record, isLoginTime, result.output, result.error);
                             emit deviceRequestHandled(QStringLiteral("link"));
                         });
}

void RestoreDeviceCheck::linkBucketFinished(const QVariantMap &record, bool isLoginTime, const QString &output,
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

QVariantMap RestoreDeviceCheck::adoptionDetails(const QVariantMap &record, bool isPropogationSkip, qint64 now)
{
    const bool skip = isPropogationSkip || !AdoptAnotherComputerViewController::isSettingsTransferPossible(record);
    return {{QStringLiteral("Profile"), text(record, "loc")},
            {QStringLiteral("uid"), text(record, "uid")},
            {QStringLiteral("device_id"), text(record, "device_id")},
            {QStringLiteral("isPropogationSkip"), skip ? 1 : 0},
            {QStringLiteral("dtime"), QString::number(now)}};
}

QString RestoreDeviceCheck::adoptionDetailsPath(const QString &accountUserName)
{
    return QDir::cleanPath(KVAppUser::homePath(QStringLiteral("RemoteManageAdoptDetails"), {accountUserName}));
}

void RestoreDeviceCheck::writeAdoptionDetails(const QVariantMap &record)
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

void RestoreDeviceCheck::deleteOldAndAddNewDeviceID(const QString &deviceId)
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

void RestoreDeviceCheck::postActionOnAdoptOrLinkCreateFailure(const QString &error)
{
    const bool defaultKey = text(mHost->accountUserDetails(), "EncType") != QLatin1String("PRIVATE");
    if (error.contains(QLatin1String("encryption verification failed"), Qt::CaseInsensitive) && !defaultKey) {
        mHost->showEncryptionKeyView(QString());
        return;
    }
    isFromLogin = false;
    mHost->disconnectAccount();
}

AdoptAnotherComputerViewController *RestoreDeviceCheck::adoptViewController() const
{
    return mAdoptCompViewController;
}
