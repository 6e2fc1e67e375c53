// The restore page's device check of deduplicated accounts against a
// recording shell: what a device list says, whether this computer already
// owns one of the listed devices (its own device file, the daemon's copy,
// the machine id), what the sign-in does then, and the words of the adopt
// window's failures.
#include "Kavora/Restore/AdoptAnotherComputerViewController.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RemoteViewHost.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

class RecordingRemoteHost : public RemoteViewHost
{
public:
    QVariantMap accountUserDetails() const override { return {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")}}; }
    bool isAutoLogin() const override { return autoLogin; }
    void performLoginOnAdoptSuccessful() override { ++loginsCompleted; }
    void loginValidationFailedWithError(const QString &text) override { loginFailures << text; }
    void disconnectAccount() override { ++disconnects; }
    void performLogOutOnAccountCancel() override { ++cancelledSignOuts; }
    void stopAllOpertaionOnMachineAdopt(const QString &text) override { signOuts << text; }
    void showEncryptionKeyView(const QString &error) override { keyErrors << error; }
    void sendToDaemon(const QVariantMap &message) override { sent << message; }
    bool sendToDaemonWhileLinked(const QVariantMap &message) override
    {
        sent << message;
        return true;
    }
    void startEnumerationForNewDevice() override { ++enumerations; }
    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details) override
    {
        operations << details;
        return true;
    }

    bool autoLogin = false;
    int loginsCompleted = 0;
    int disconnects = 0;
    int cancelledSignOuts = 0;
    int enumerations = 0;
    QStringList loginFailures;
    QStringList signOuts;
    QStringList keyErrors;
    QList<QVariantMap> sent;
    QList<QVariantMap> operations;
};

QString deviceLine(const QString &id, const QString &uid, const QString &type = QStringLiteral("D"))
{
    return QStringLiteral("<item device_id=\"%1\" nick_name=\"name-%1\" server_root=\"/%1\" uid=\"%2\" os=\"Linux 6\" "
                          "bucket_type=\"%3\" bucket_ctime=\"1700000000\" />")
        .arg(id, uid, type);
}

class RemoteViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TRUtility::setUserTypeWithDedupServerState(true);
        writePlist(QStringLiteral("RootMachineInfoPath"), {}, QVariantMap{{QStringLiteral("machineId"), QStringLiteral("MACHINE-A")}});
    }
    void TearDown() override { TRUtility::setUserTypeWithDedupServerState(false); }

    static void writePlist(const QString &key, const QStringList &arguments, const QVariant &content)
    {
        const QString path = arguments.isEmpty() ? TRLocalizedString(key) : TRLocalizedPath(key, arguments);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::writeFile(path, content));
    }

    AppTestEnvironment environment;
    RecordingRemoteHost host;
    RemoteViewController page{&host};
};

TEST_F(RemoteViewControllerTest, ADeviceListGivesTheAdoptRowsAndTheDeviceMenu)
{
    const QString output = QStringLiteral("connection established\n\n") + deviceLine(QStringLiteral("d1"), QStringLiteral("M1"))
                           + QStringLiteral("\n<item device_id=\"broken\n") + deviceLine(QStringLiteral("s1"), QString(), QStringLiteral("S"))
                           + QLatin1Char('\n') + deviceLine(QStringLiteral("d2"), QStringLiteral("M2"));
    const RemoteViewController::DeviceList list = RemoteViewController::parseDeviceList(output);
    ASSERT_EQ(list.records.size(), 2) << "only devices of type D can be taken over";
    EXPECT_EQ(list.records.at(0).toMap().value("device_id").toString(), QStringLiteral("d1"));
    EXPECT_EQ(list.records.at(1).toMap().value("uid").toString(), QStringLiteral("M2"));
    EXPECT_FALSE(list.records.at(0).toMap().contains("loc")) << "a location only when the tool reports one";
    EXPECT_TRUE(list.otherTypeExists);
    ASSERT_EQ(list.menu.size(), 3);
    EXPECT_EQ(list.menu.at(1), (QStringList{RemoteViewController::wrappedDeviceId(QStringLiteral("s1")), QStringLiteral("name-s1")}));
    EXPECT_TRUE(RemoteViewController::parseDeviceList(QStringLiteral("connection established\nNo devices found\n")).noDevicesFound);

    const QString wrapped = RemoteViewController::wrappedDeviceId(QStringLiteral("d1"));
    EXPECT_NE(wrapped, QStringLiteral("d1"));
    EXPECT_EQ(RemoteViewController::wrappedDeviceId(wrapped), wrapped) << "wrapping twice changes nothing";
    EXPECT_EQ(RemoteViewController::plainDeviceId(wrapped), QStringLiteral("d1"));
}

// Whether the sign-in goes on, asks, or signs out, by what this computer
// knows of its device and who owns the listed one.
TEST_F(RemoteViewControllerTest, TheSignInGoesOnOnlyWhenAListedDeviceIsThisComputers)
{
    struct Case
    {
        const char *name;
        QVariant ownFile;    // this computer's device file
        QVariant rootFile;   // the daemon's copy of all accounts
        QString listedUid;   // owner of listed device d1
        bool atLogin;
        bool completes;      // the sign-in completes at once
        bool asks;           // the adopt window opens
        bool signsOut;
    };
    const QVariantMap own = {{QStringLiteral("device_id"), RemoteViewController::wrappedDeviceId(QStringLiteral("d1"))},
                             {QStringLiteral("server_root"), QStringLiteral("/d1")}};
    const QVariantMap plainOwn = {{QStringLiteral("device_id"), QStringLiteral("d1")}};
    const QVariantMap rootCopy = {{QStringLiteral("acc"), own}};
    const QList<Case> cases = {
        {"own device", own, {}, QStringLiteral("MACHINE-A"), true, true, false, false},
        {"own device named plainly", plainOwn, {}, QStringLiteral("MACHINE-A"), true, true, false, false},
        {"device taken by another computer", own, {}, QStringLiteral("MACHINE-B"), true, false, true, false},
        {"no device file, daemon's copy is ours", {}, rootCopy, QStringLiteral("MACHINE-A"), true, true, false, false},
        {"no device file, daemon's copy is another's", {}, rootCopy, QStringLiteral("MACHINE-B"), true, false, true, false},
        {"nothing known", {}, {}, QStringLiteral("MACHINE-A"), true, false, true, false},
        {"taken while signed in", own, {}, QStringLiteral("MACHINE-B"), false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRemoteHost caseHost;
        RemoteViewController casePage(&caseHost);
        QFile::remove(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {QStringLiteral("Acc")}));
        QFile::remove(TRLocalizedString(QStringLiteral("RootDeviceInfoPath")));
        if (c.ownFile.isValid())
            writePlist(QStringLiteral("DeviceInfoPath"), {QStringLiteral("Acc")}, c.ownFile);
        if (c.rootFile.isValid())
            writePlist(QStringLiteral("RootDeviceInfoPath"), {}, c.rootFile);
        casePage.checkForDevicesAndSHowAdoptWindowIsLoginTime(c.atLogin);
        casePage.parseDiskIdResponse(deviceLine(QStringLiteral("d1"), c.listedUid) + QLatin1Char('\n')
                                         + deviceLine(QStringLiteral("d2"), QStringLiteral("MACHINE-C")),
                                     c.atLogin);
        EXPECT_EQ(caseHost.loginsCompleted, c.completes ? 1 : 0);
        AdoptAnotherComputerViewController *window = casePage.adoptViewController();
        EXPECT_EQ(window && window->window()->isVisible(), c.asks);
        if (c.asks) {
            EXPECT_EQ(window->tableView()->rowCount(), 2);
            EXPECT_TRUE(window->adoptLinkButton()->isEnabled());
            EXPECT_TRUE(casePage.deviceInfo().isEmpty()) << "a device of another computer is not this one's any more";
        }
        EXPECT_EQ(caseHost.signOuts.size(), c.signsOut ? 1 : 0);
        // The daemon's copy that proved ours becomes this computer's device file.
        const bool recovered = !c.ownFile.isValid() && c.completes;
        ASSERT_EQ(caseHost.sent.size(), recovered ? 1 : 0);
        if (recovered) {
            EXPECT_EQ(caseHost.sent.first().value("type").toString(), QStringLiteral("SaveRootDeviceInfo"));
            EXPECT_EQ(caseHost.sent.first().value("data").toMap().value("DeviceInfo").toMap().value("acc").toMap(), own);
        }
    }
}

TEST_F(RemoteViewControllerTest, AGoneDeviceSignsOutOnceAndAnEmptyListSignsOutOutsideTheSignIn)
{
    writePlist(QStringLiteral("DeviceInfoPath"), {QStringLiteral("Acc")},
               QVariantMap{{QStringLiteral("device_id"), RemoteViewController::wrappedDeviceId(QStringLiteral("d1"))}});
    page.parseDiskIdResponse(QStringLiteral("No devices found"), false);
    page.parseDiskIdResponse(deviceLine(QStringLiteral("d1"), QStringLiteral("MACHINE-B")), false);
    ASSERT_EQ(host.signOuts.size(), 1) << "the second report finds the account signed out already";
    EXPECT_EQ(host.signOuts.first(),
              QStringLiteral("You have been logged out as this computer has been deleted or replaced by another computer."));

    // An automatic sign-in never waits on a question: it signs out.
    RecordingRemoteHost automatic;
    automatic.autoLogin = true;
    RemoteViewController autoPage(&automatic);
    autoPage.checkForDevicesAndSHowAdoptWindowIsLoginTime(true);
    autoPage.parseDiskIdResponse(deviceLine(QStringLiteral("d1"), QStringLiteral("MACHINE-B")), true);
    EXPECT_FALSE(autoPage.adoptViewController());
    EXPECT_EQ(automatic.signOuts.size(), 1);
    EXPECT_EQ(automatic.loginsCompleted, 0);
}

TEST_F(RemoteViewControllerTest, ListFailuresAreToldApartAndTheKeyIsAskedUntilTheTenthMiss)
{
    using F = RemoteViewController::ListFailure;
    const QList<QPair<const char *, F>> table = {
        {"@ERROR: account has been cancelled", F::AccountCancelled},
        {"rsync: failed to connect: Network is unreachable (101)", F::Network},
        {"Connection reset by peer", F::Network},
        {"@ERROR: encryption verification failed", F::EncryptionKey},
        {"private key: PRIVATE ENCRYPTION KEY IS REQUIRED", F::EncryptionKey},
        {"@ERROR: account not yet configured", F::NotConfigured},
        {"No devices found. Try later", F::NoDevices},
        {"@ERROR: something else", F::Other},
    };
    for (const auto &[error, expected] : table)
        EXPECT_EQ(RemoteViewController::classifyListError(QLatin1String(error)), expected) << error;

    page.checkForDevicesAndSHowAdoptWindowIsLoginTime(true);
    page.listFailed(QStringLiteral("@ERROR: something else"));
    ASSERT_EQ(host.loginFailures.size(), 1) << "a waiting sign-in is told";
    for (int i = 0; i < 11; ++i)
        page.listFailed(QStringLiteral("@ERROR: encryption verification failed"));
    ASSERT_EQ(host.keyErrors.size(), 11);
    EXPECT_EQ(host.keyErrors.at(9), QStringLiteral("Enter a valid encryption key"));
    EXPECT_EQ(host.keyErrors.at(10), QStringLiteral("Too many attempts. Please try later"));
}

TEST(AdoptWindowTexts, ToolPhrasesBecomeSentencesAndNamesAreCleaned)
{
    using W = AdoptAnotherComputerViewController;
    const QList<QPair<const char *, const char *>> adopt = {
        {"rsync: Network is unreachable", "Your computer 'desk' could not be replaced due to network issues. Try again."},
        {"@ERROR: Account has been Blocked", "Your computer 'desk' could not be replaced as account has been blocked. Try again."},
        {"@ERROR: failed to get the device information",
         "Your computer 'desk' could not be replaced due to Failed to get the device information. Try again."},
        {"the device is deleted", "Unable to proceed as device is deleted/removed"},
        {"Some other text", "Some other text"},
    };
    for (const auto &[error, shown] : adopt)
        EXPECT_EQ(W::adoptFailureText(QLatin1String(error), QStringLiteral("desk")), QLatin1String(shown)) << error;
    EXPECT_EQ(W::adoptFailureText(QStringLiteral("quota exceeded"), QStringLiteral("a-very-long-computer-name-over-forty-one-chars")),
              QStringLiteral("Your computer 'a-v...ars' could not be replaced as the quota has exceeded. Try again."));
    EXPECT_EQ(W::linkCreateFailureText(QStringLiteral("@ERROR: password mismatch")),
              QStringLiteral("New device could not be added due to password mismatch. Try again."));
    EXPECT_EQ(W::validNickname(QStringLiteral("My Desk/2 ..x_y-z")), QStringLiteral("MyDesk2x_y-z"));
}

// Whether the replaced computer's settings come along: only from a computer
// of this kind at a known location, and only when the user did not skip
// them; the take-over details carry the device and the time as text.
TEST(AdoptionDetails, TheSettingsComeAlongOnlyFromAKnownComputerOfThisKindUnlessSkipped)
{
    struct Case
    {
        const char *os;
        const char *loc;
        bool skipped;
        bool transferPossible;
        int recordedSkip;
    };
    const Case cases[] = {
        {"Linux 6.1.0-13-amd64", "alice", false, true, 0},
        {"Linux 6.1.0-13-amd64", "alice", true, true, 1},
        {"Linux 6.1.0-13-amd64", "NA", false, false, 1},
        {"Linux 6.1.0-13-amd64", "Default", false, false, 1},
        {"Linux 6.1.0-13-amd64", "", false, false, 1},
        {"linux 6.1", "alice", false, false, 1},
        {"Windows 10", "alice", false, false, 1},
    };
    for (const Case &c : cases) {
        QVariantMap record = {{QStringLiteral("device_id"), QStringLiteral("dev-7")},
                              {QStringLiteral("uid"), QStringLiteral("MACHINE-OLD")},
                              {QStringLiteral("os"), QLatin1String(c.os)},
                              {QStringLiteral("nick_name"), QStringLiteral("laptop")}};
        if (*c.loc)
            record.insert(QStringLiteral("loc"), QLatin1String(c.loc));
        const QString label = QStringLiteral("%1 / %2 / skipped %3").arg(QLatin1String(c.os), QLatin1String(c.loc)).arg(c.skipped);
        EXPECT_EQ(AdoptAnotherComputerViewController::isSettingsTransferPossible(record), c.transferPossible) << qPrintable(label);
        const QVariantMap details = RemoteViewController::adoptionDetails(record, c.skipped, 1765700000);
        EXPECT_EQ(details.value(QStringLiteral("isPropogationSkip")).toInt(), c.recordedSkip) << qPrintable(label);
        EXPECT_EQ(details.value(QStringLiteral("Profile")).toString(), QLatin1String(c.loc)) << qPrintable(label);
        EXPECT_EQ(details.value(QStringLiteral("uid")).toString(), QStringLiteral("MACHINE-OLD"));
        EXPECT_EQ(details.value(QStringLiteral("device_id")).toString(), QStringLiteral("dev-7"));
        EXPECT_EQ(details.value(QStringLiteral("dtime")), QVariant(QStringLiteral("1765700000")));
    }
}

// "Continue" on a device whose settings can come along asks first, naming
// it (shortened from 25 characters, in full in the tool tip); closing the
// question goes back to the list.
TEST_F(RemoteViewControllerTest, ReplacingAKnownComputerOfThisKindAsksAboutItsSettingsFirst)
{
    AdoptAnotherComputerViewController window;
    window.setMainController(&page);
    const QString longName = QStringLiteral("office-workstation-second");
    window.setListOfDevices({QVariantMap{{QStringLiteral("device_id"), QStringLiteral("d1")},
                                         {QStringLiteral("nick_name"), longName},
                                         {QStringLiteral("os"), QStringLiteral("Linux 6.1")},
                                         {QStringLiteral("loc"), QStringLiteral("alice")}},
                             QVariantMap{{QStringLiteral("device_id"), QStringLiteral("d2")},
                                         {QStringLiteral("nick_name"), QStringLiteral("desk")},
                                         {QStringLiteral("os"), QStringLiteral("Linux 6.1")},
                                         {QStringLiteral("loc"), QStringLiteral("alice")}}});
    window.reloadData();
    window.showChoiceWindow();
    window.adoptLinkButton()->click();
    window.tableView()->selectRow(0);
    window.createLinkButton()->click();
    ASSERT_EQ(window.currentPage(), AdoptAnotherComputerViewController::ConfirmationPage);
    EXPECT_EQ(window.proceedWindowTextLbl()->text(), AdoptAnotherComputerViewController::confirmationText(QStringLiteral("off...ond")));
    EXPECT_EQ(window.proceedWindowTextLbl()->toolTip(), AdoptAnotherComputerViewController::confirmationText(longName));
    EXPECT_TRUE(window.proceedWindowTextLbl()->toolTip().contains(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
    window.window()->reject();
    EXPECT_EQ(window.currentPage(), AdoptAnotherComputerViewController::DeviceListPage);

    window.tableView()->selectRow(1);
    window.createLinkButton()->click();
    ASSERT_EQ(window.currentPage(), AdoptAnotherComputerViewController::ConfirmationPage);
    EXPECT_EQ(window.proceedWindowTextLbl()->text(), AdoptAnotherComputerViewController::confirmationText(QStringLiteral("desk")));
}

} // namespace
