#include "Kavora/Login/KVWifiSignIn.h"

#include "Platform/DetachedThreads.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVWifi.h"
#include "Kavora/Login/LoginView.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"
#include "CommonSources/Utility/URLConnection.h"
#include "Platform/WifiClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QXmlStreamReader>

namespace {

const QString kAuthenticationFailed = QStringLiteral("Authentication failed");
const QString kConnecting = QStringLiteral("Connecting...");
// The device needs these to take the network, then to get its address.
constexpr unsigned long kJoinSettleMsecs = 3000;
constexpr unsigned long kActivateSettleMsecs = 5000;
// The Part's requests have no limit of their own; a device that never
// answers must not hold the road for ever.
constexpr int kRequestLimitMsecs = 30000;

QString deviceField(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A request's answer (a HEAD's status code), or nothing when it fails or
// the limit passes.
QByteArray deviceRequest(QNetworkRequest request, const QByteArray *formBody)
{
    request.setHeader(QNetworkRequest::UserAgentHeader, TRUtility::getUserAgent());
    request.setTransferTimeout(kRequestLimitMsecs);
    if (formBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    URLConnection connection;
    connection.setShouldRetry(false);
    const URLConnection::Response response = connection.sendSynchronousRequest(
        {request, formBody ? QByteArrayLiteral("POST") : QByteArrayLiteral("HEAD"), formBody ? *formBody : QByteArray()});
    if (!response.answered()) {
        KVAppTrace::log(QStringLiteral("The device did not answer %1: %2").arg(request.url().host(), response.error));
        return {};
    }
    if (!formBody)
        return QByteArray::number(response.status);
    return response.status / 100 == 2 ? response.body : QByteArray();
}

// True when the reply holds security/<option>/errno with the text "0".
bool errnoIsZero(const QByteArray &reply, const QString &option)
{
    QXmlStreamReader reader(reply);
    QStringList path;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            path.append(reader.name().toString());
            if (path.size() >= 3 && path.last() == QLatin1String("errno") && path[path.size() - 2] == option
                && path[path.size() - 3] == QLatin1String("security"))
                return reader.readElementText().trimmed() == QLatin1String("0") && !reader.hasError();
        } else if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
        }
    }
    return false;
}

} // namespace

KVWifiSignIn::KVWifiSignIn(LoginView *container, QObject *parent)
    : QObject(parent)
    , mContainer(container)
{
    mContainer->addWidget(mView.mNewWifiLoginView);
    mContainer->addWidget(mView.mNewAvailableNetworksView);
    connect(mView.wifiConnectButton, &QPushButton::clicked, this, &KVWifiSignIn::connectToWifiDevice);
    connect(mView.wifiPassword, &QLineEdit::returnPressed, this, &KVWifiSignIn::connectToWifiDevice);
    connect(mView.wifiCancelButton, &QPushButton::clicked, this, &KVWifiSignIn::closeWifiNetwork);
    connect(mView.refreshButton, &QPushButton::clicked, this, &KVWifiSignIn::refeshNetworkTable);
    connect(mView.connectButton, &QPushButton::clicked, this, &KVWifiSignIn::connectNetwork);
    connect(mView.networkCancelButton, &QPushButton::clicked, this, &KVWifiSignIn::closeWifiNetwork);
    connect(mView.wifiNewDriveUserButton, &QPushButton::clicked, this, &KVWifiSignIn::showWifiWindow);
}

bool KVWifiSignIn::isOnDeviceNetwork()
{
    KVWifi wifi;
    return wifi.isWifiDeviceExists() && wifi.getdefaultgateway() == KVAppSettings::wifiDeviceAddress();
}

bool KVWifiSignIn::netconnectivity()
{
    return deviceRequest(QNetworkRequest(QUrl(KVAppSettings::productWebSite())), nullptr) == "200";
}

QByteArray KVWifiSignIn::callWifiService(const QString &query)
{
    QUrl address = KVAppSettings::wifiDeviceWebInterface();
    address.setPath(QStringLiteral("/protocol.csp"));
    // The fields (passwords among them) go in the body, where no log of an
    // address keeps them.
    const QByteArray fields = query.toUtf8();
    return deviceRequest(QNetworkRequest(address), &fields);
}

bool KVWifiSignIn::wifiDefaultAuthentication(const QString &user, const QString &password)
{
    const QByteArray checked = callWifiService(QStringLiteral("fname=security&opt=pwdchk&name=%1&pwd1=%2&function=get")
                                                   .arg(deviceField(user), deviceField(password)));
    if (!errnoIsZero(checked, QStringLiteral("pwdchk")))
        return false;
    return errnoIsZero(callWifiService(QStringLiteral("fname=security&opt=userlock&username=admin&function=get")),
                       QStringLiteral("userlock"));
}

// The workers hand their outcomes to the application object, never to this
// one: the form may be deleted on its own thread while a worker runs, and an
// object a worker found still there may be gone by the time its event is
// posted to it. The guarded pointer is only read on the form's thread.
void KVWifiSignIn::checkAfterFailedSignIn()
{
    QPointer<KVWifiSignIn> self(this);
    DetachedThreads::start([self] {
        // The internet is asked only of a computer on the device's network:
        // elsewhere its answer would change nothing.
        if (!isOnDeviceNetwork() || netconnectivity()) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self)
                    emit self->signInFailureChecked(false);
            });
            return;
        }
        const bool defaultAccepted = wifiDefaultAuthentication(QStringLiteral("admin"), QString());
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, defaultAccepted] {
            if (!self)
                return;
            emit self->signInFailureChecked(true);
            if (!defaultAccepted) {
                KVAppTrace::log(QStringLiteral("Login:login validation failure set wifilogin view"));
                self->mContainer->setCurrentWidget(self->mView.mNewWifiLoginView);
                return;
            }
            self->mRouterPassword.clear();
            self->mView.indicatorTextfield->clear();
            self->mContainer->setCurrentWidget(self->mView.mNewAvailableNetworksView);
            KVAppTrace::log(QStringLiteral("Login:login validation failure set available newtwork view"));
            self->scanWifiNetwork();
        });
    });
}

void KVWifiSignIn::showWifiWindow()
{
    mContainer->setCurrentWidget(mView.mNewWifiLoginView);
    KVAppTrace::log(QStringLiteral("Login:show wifi view"));
}

void KVWifiSignIn::displayErrorMessage(const QString &text)
{
    mView.wifiErrorLabel->setStyleSheet(QStringLiteral("color: red; font-size: 12pt;"));
    mView.wifiErrorLabel->setText(text);
    mView.wifiErrorLabel->setToolTip(text);
}

void KVWifiSignIn::connectToWifiDevice()
{
    const QString user = mView.wifiUserName->text();
    const QString password = mView.wifiPassword->text();
    if (user.isEmpty()) {
        displayErrorMessage(QStringLiteral("Username/password cannot be empty"));
        return;
    }
    if (password.isEmpty()) {
        displayErrorMessage(QStringLiteral("Password cannot be empty"));
        return;
    }
    mView.wifiErrorLabel->clear();
    mView.wifiConnectButton->setEnabled(false);
    QPointer<KVWifiSignIn> self(this);
    DetachedThreads::start([self, user, password] {
        const bool accepted = wifiDefaultAuthentication(user, password);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, accepted] {
            if (!self)
                return;
            self->mView.wifiConnectButton->setEnabled(true);
            if (accepted)
                self->wifiDeviceAuthentication();
            else
                self->displayErrorMessage(QStringLiteral("Invalid username/password"));
        });
    });
}

void KVWifiSignIn::showNetworksView()
{
    mView.routerPwdButton->clear();
    mView.indicatorTextfield->clear();
    mContainer->setCurrentWidget(mView.mNewAvailableNetworksView);
}

void KVWifiSignIn::wifiDeviceAuthentication()
{
    showNetworksView();
    KVAppTrace::log(QStringLiteral("Login:wifi authentication network view"));
    scanWifiNetwork();
}

void KVWifiSignIn::setNetworkButtonsEnabled(bool enabled)
{
    for (QPushButton *button : {mView.refreshButton, mView.connectButton, mView.networkCancelButton})
        button->setEnabled(enabled);
}

void KVWifiSignIn::scanWifiNetwork()
{
    setNetworkButtonsEnabled(false);
    mView.refreshIndicator->show();
    QPointer<KVWifiSignIn> self(this);
    DetachedThreads::start([self] {
        QVariantList networks;
        for (const WifiClient::Network &found : WifiClient().scan()) {
            QVariantMap record;
            if (!found.name.isEmpty())
                record.insert(QStringLiteral("network"), found.name);
            if (!found.bssid.isEmpty())
                record.insert(QStringLiteral("macid"), found.bssid);
            networks.append(record);
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, networks] {
            if (self)
                self->setNetworks(networks);
        });
    });
}

void KVWifiSignIn::setNetworks(const QVariantList &networks)
{
    mNetworksDetails = networks;
    mView.networkTableView->clear();
    for (const QVariant &network : networks)
        mView.networkTableView->addItem(network.toMap().value(QStringLiteral("network")).toString());
    if (!networks.isEmpty())
        mView.networkTableView->setCurrentRow(0);
    mView.refreshIndicator->hide();
    setNetworkButtonsEnabled(true);
    mView.wifiNewDriveUserButton->setEnabled(true);
    if (networks.isEmpty()) {
        showStatus(QStringLiteral("No Available Wi-Fi networks"), true);
        mView.connectButton->setEnabled(false);
    }
    emit networksListed();
}

void KVWifiSignIn::refeshNetworkTable()
{
    mView.routerPwdButton->clear();
    mView.indicatorTextfield->clear();
    scanWifiNetwork();
}

void KVWifiSignIn::showStatus(const QString &text, bool error)
{
    mView.indicatorTextfield->setStyleSheet(error ? QStringLiteral("color: red;") : QString());
    mView.indicatorTextfield->setText(text);
    mView.indicatorTextfield->setVisible(!text.isEmpty());
}

void KVWifiSignIn::connectNetwork()
{
    if (!mView.routerPwdButton->text().isEmpty())
        mRouterPassword = mView.routerPwdButton->text();
    const int row = mView.networkTableView->currentRow();
    if (row < 0 || row >= mNetworksDetails.size())
        return;
    const QVariantMap network = mNetworksDetails.at(row).toMap();
    const QString password = mRouterPassword;
    // After a failed join the device's credentials are checked again.
    const bool recheck = !mRouterAuth && mView.indicatorTextfield->text() == kAuthenticationFailed;
    const QString user = mView.wifiUserName->text().isEmpty() ? QStringLiteral("admin") : mView.wifiUserName->text();
    const QString devicePassword = mView.wifiPassword->text();
    setNetworkButtonsEnabled(false);
    showStatus(kConnecting, false);
    mView.refreshIndicator->show();
    QPointer<KVWifiSignIn> self(this);
    DetachedThreads::start([self, recheck, user, devicePassword, network, password] {
        if (recheck && !wifiDefaultAuthentication(user, devicePassword)) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (!self)
                    return;
                self->mView.refreshIndicator->hide();
                self->setNetworkButtonsEnabled(true);
                self->mContainer->setCurrentWidget(self->mView.mNewWifiLoginView);
                KVAppTrace::log(QStringLiteral("Login:connect network wifiview"));
                emit self->joinFinished(false);
            });
            return;
        }
        const JoinOutcome outcome = connectWifiNetwork(network, password);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, outcome] {
            if (self)
                self->joinFinishedWith(outcome);
        });
    });
}

// On a worker thread: the device joins, then the computer follows it.
KVWifiSignIn::JoinOutcome KVWifiSignIn::connectWifiNetwork(const QVariantMap &network, const QString &password)
{
    const QString name = network.value(QStringLiteral("network")).toString();
    const QString bssid = network.value(QStringLiteral("macid")).toString();
    callWifiService(QStringLiteral("fname=net&opt=wifi_client&encode=1&function=set&SSID=%1&mac=%2&passwd=%3&dhcp=1")
                        .arg(deviceField(name), QString::fromLatin1(QUrl::toPercentEncoding(bssid, ":")), deviceField(password)));
    QThread::msleep(kJoinSettleMsecs);
    callWifiService(QStringLiteral("fname=net&opt=wifi_active&function=set&active=wifi_client"));
    QThread::msleep(kActivateSettleMsecs);
    TRXMLParserController state(callWifiService(QStringLiteral("fname=net&opt=wifi_client&function=get&encode=1")));
    state.parseXML();
    if (!state.ssidIP().contains(name)) {
        KVAppTrace::log(QStringLiteral("Login:wifi device did not join network %1").arg(name));
        return JoinOutcome::DeviceRefused;
    }
    WifiClient client;
    for (const WifiClient::Network &found : client.scan()) {
        if (found.name != name)
            continue;
        if (client.leave() && client.join(name, password))
            return JoinOutcome::Joined;
        KVAppTrace::log(QStringLiteral("Login:wifi join of network %1 failed: %2").arg(name, client.error()));
        return JoinOutcome::ComputerFailed;
    }
    KVAppTrace::log(QStringLiteral("Login:wifi network %1 is out of the computer's reach").arg(name));
    return JoinOutcome::ComputerFailed;
}

void KVWifiSignIn::joinFinishedWith(JoinOutcome outcome)
{
    if (outcome == JoinOutcome::DeviceRefused) {
        joinFailed();
        return;
    }
    const bool joined = outcome == JoinOutcome::Joined;
    if (joined) {
        mRouterAuth = true;
        KVAppTrace::log(QStringLiteral("Login:connect network login view"));
        mContainer->showLoginForm();
        emit networkJoined();
        showStatus(QString(), false);
    } else {
        // The buttons come back, so that another try needs no restart.
        setNetworkButtonsEnabled(true);
        showStatus(QStringLiteral("The computer could not join the network."), true);
    }
    mView.refreshIndicator->hide();
    emit joinFinished(joined);
}

void KVWifiSignIn::joinFailed()
{
    mView.wifiNewDriveUserButton->setEnabled(true);
    mView.networkCancelButton->setEnabled(true);
    showStatus(kAuthenticationFailed, true);
    mRouterAuth = false;
    mView.refreshIndicator->hide();
    mView.refreshButton->setEnabled(true);
    mView.connectButton->setEnabled(true);
    emit joinFinished(false);
}

void KVWifiSignIn::closeWifiNetwork()
{
    mView.wifiNewDriveUserButton->setEnabled(true);
    mContainer->showLoginForm();
    emit cancelled();
}
