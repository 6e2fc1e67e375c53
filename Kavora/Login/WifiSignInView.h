#pragma once
#include <QObject>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QWidget;

// The two views of a Wi-Fi storage device's sign-in, put into the sign-in
// container: the device's own sign-in ("mNewWifiLoginView") and the list of
// networks the device may join ("mNewAvailableNetworksView").
struct WifiSignInView
{
    WifiSignInView();

    QWidget *mNewWifiLoginView;
    QLineEdit *wifiUserName;
    QLineEdit *wifiPassword;
    QLabel *wifiErrorLabel;
    QPushButton *wifiConnectButton;
    QPushButton *wifiCancelButton;

    QWidget *mNewAvailableNetworksView;
    QListWidget *networkTableView;
    QLineEdit *routerPwdButton;
    QLabel *indicatorTextfield;
    QProgressBar *refreshIndicator;
    QPushButton *refreshButton;
    QPushButton *connectButton;
    QPushButton *wifiNewDriveUserButton;
    QPushButton *networkCancelButton;
};
