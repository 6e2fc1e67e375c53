#pragma once
#include "Kavora/Login/WifiSignInView.h"

#include <QObject>
#include <QVariantList>

class LoginView;

// The road of a sign-in that failed while the computer sits on a Wi-Fi
// storage device's own network without the internet: the user signs in to
// the device, picks the home network from those in reach and gives its
// password; the device is told to join it, and once it holds an address
// there the computer joins it too and the account sign-in is repeated.
// Device requests and the computer's Wi-Fi (WifiClient) run off the
// window's thread; their answers come back to it. The network password
// lives in memory only and is never traced; it travels to the device in
// the request's body, not in its address.
class KVWifiSignIn : public QObject
{
    Q_OBJECT
public:
    KVWifiSignIn(LoginView *container, QObject *parent = nullptr);

    const WifiSignInView &view() const { return mView; }

    // Blocking; off the window's thread.
    static bool isOnDeviceNetwork();
    static bool netconnectivity();
    static QByteArray callWifiService(const QString &query);
    static bool wifiDefaultAuthentication(const QString &user, const QString &password);

    // After a failed account look-up: when the computer is on the device's
    // network and the internet is out of reach, the device's default
    // sign-in is tried and the device sign-in or the network list shown.
    void checkAfterFailedSignIn();
    void showWifiWindow();
    void connectToWifiDevice();
    void wifiDeviceAuthentication();
    void scanWifiNetwork();
    void refeshNetworkTable();
    void connectNetwork();
    void closeWifiNetwork();

    QVariantList networksDetails() const { return mNetworksDetails; }
    bool routerAuth() const { return mRouterAuth; }

signals:
    // The computer joined the home network: the account sign-in goes again.
    void networkJoined();
    void cancelled();
    // The look after a failed sign-in ended; true when it took the road.
    void signInFailureChecked(bool deviceRoad);
    // A scan or a join step finished (tests wait on these).
    void networksListed();
    void joinFinished(bool joined);

private:
    void showNetworksView();
    void setNetworks(const QVariantList &networks);
    void setNetworkButtonsEnabled(bool enabled);
    void showStatus(const QString &text, bool error);
    enum class JoinOutcome { DeviceRefused, Joined, ComputerFailed };
    static JoinOutcome connectWifiNetwork(const QVariantMap &network, const QString &password);
    void joinFinishedWith(JoinOutcome outcome);
    void joinFailed();
    void displayErrorMessage(const QString &text);

    LoginView *mContainer;
    WifiSignInView mView;
    QVariantList mNetworksDetails;
    QString mRouterPassword;
    bool mRouterAuth = false;
};
