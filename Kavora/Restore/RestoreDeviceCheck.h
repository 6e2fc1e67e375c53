#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class AdoptAnotherComputerViewController;
class RemoteViewController;
class RemoteViewHost;

// Which device of a deduplicated account this computer is, and which one
// the restore page works on: the account's device list from the storage
// tool, this computer's device record, the adopt window's take-over or new
// device, and the sign-out when this computer's device entry is gone. The
// restore page (the coordinator, which the adopt window answers) keeps the
// Part's operations and hands them here. Window's thread; the tool runs
// off it.
class RestoreDeviceCheck : public QObject
{
    Q_OBJECT
public:
    // The storage tool's answer to a device list.
    struct DeviceList
    {
        QVariantList records;          // devices of type "D", the adopt window's rows
        QList<QStringList> menu;       // [wrapped id, nickname] of every device
        bool noDevicesFound = false;   // the tool said "No devices found"
        bool otherTypeExists = false;  // a device of another type is listed
    };
    // What the page does with an error of the device list.
    enum class ListFailure { AccountCancelled, Network, EncryptionKey, NotConfigured, NoDevices, Other };

    static const QString kDevicePrefix;
    static const QString kDeviceSuffix;
    static QString wrappedDeviceId(const QString &deviceId);
    static QString plainDeviceId(const QString &deviceId);
    static bool isSameDevice(const QString &deviceId, const QString &otherId);
    static DeviceList parseDeviceList(const QString &output);
    static ListFailure classifyListError(const QString &error);
    static QVariantMap adoptionDetails(const QVariantMap &record, bool isPropogationSkip, qint64 now);
    static QString adoptionDetailsPath(const QString &accountUserName);

    RestoreDeviceCheck(RemoteViewHost *host, RemoteViewController *page, QObject *parent = nullptr);
    ~RestoreDeviceCheck() override;

    void checkForDevicesAndSHowAdoptWindowIsLoginTime(bool isLogin);
    void getMultipleMachineIDsIsLogin(bool isLogin);
    void parseDiskIdResponse(const QString &output, bool isLogin);
    void listFailed(const QString &error);
    bool isAdoptToComputerPromptNeeded();
    bool checkForDeviceInfoInRootAndWriteToFile();
    bool writeDeviceInfoToUserFile(const QVariantMap &entry);
    void showAdoptComputerViewIsLogin(bool isLogin, const QString &error);
    void logoutOnMachineAdopt(bool takenOver);
    void createBucketWithNickname(const QString &nickname, bool performEnum);
    void CreateBucketWhenNoDevicesFound(bool isLogin);
    void linkBucketForUser(const QVariantMap &record, bool isLoginTime);
    void setIsPropogationSkip(bool skip) { isPropogationSkip = skip; }
    void postActionOnAdoptOrLinkCreateFailure(const QString &error);

    QVariantMap deviceInfo() const;
    // The device the page works on (wrapped id; this computer's without a
    // choice; empty without one).
    QString currentDeviceId() const;
    // The device the page works on online (wrapped id) and its name.
    void setRestoreDevice(const QString &deviceId, const QString &nickname);
    QVariantList deviceDetailsForPCAdoption() const { return mDeviceDetailsForPCAdoption; }
    QList<QStringList> onlineDeviceArray() const { return onlineDeviceArrayList; }
    QString restoreDeviceId() const { return mRestoreDeviceId; }
    QString restoreNickName() const { return mRestoreNickName; }
    AdoptAnotherComputerViewController *adoptViewController() const;
    bool isListing() const { return mListing; }
    int attemptsForPrivateKey() const { return attemptsForprivateKey; }
    // A device was made for this computer (until the daemon is told).
    bool newlyBucketCreated() const { return isNewlyBucketCreated; }
    void setIsNewlyBucketCreated(bool created) { isNewlyBucketCreated = created; }

signals:
    // A device list, creation or link has been handled.
    void deviceRequestHandled(const QString &what);
    // The web application answered the new-computer notice, or failed.
    void newDeviceNoticeAnswered();
    // The device the page works on online is another one now.
    void restoreDeviceChanged();
    // The account's device list came: the device menu follows it.
    void onlineDevicesChanged();

private:
    QString accountUserName() const;
    void recordDevice(const QVariantMap &record);
    void writeInRootDeviceInfoForUser(const QString &user, const QVariantMap &record);
    void createBucketFinished(const QString &nickname, bool performEnum, const QString &output, const QString &error);
    void linkBucketFinished(const QVariantMap &record, bool isLoginTime, const QString &output, const QString &error);
    void deleteOldAndAddNewDeviceID(const QString &deviceId);
    void writeAdoptionDetails(const QVariantMap &record);
    // Tells the maker's web application that the account has a new
    // computer; the answer is only traced.
    void sendEmailOnNewDeviceInstallation();
    void privateKeyRetry(const QString &error);
    void loginFailureView();
    void adoptWindowFinished();
    QVariantMap commandObject(const QString &nickname, const QString &deviceId) const;
    AdoptAnotherComputerViewController *adoptWindow();
    bool machineAdoptStatusExists() const;

    RemoteViewHost *mHost;
    RemoteViewController *mPage;
    QPointer<AdoptAnotherComputerViewController> mAdoptCompViewController;
    QVariantList mDeviceDetailsForPCAdoption;
    QList<QStringList> onlineDeviceArrayList;
    QVariantMap mRecordedDeviceInfo;
    QString mRestoreDeviceId;
    QString mRestoreNickName;
    int attemptsForprivateKey = 0;
    bool isFromLogin = false;
    bool isListDeviceEmpty = false;
    bool isNewlyBucketCreated = false;
    bool isPropogationSkip = false;
    bool mDeviceInfoRejected = false;
    bool mMachineAdoptHandled = false;
    bool mListing = false;
};
