/*
 * Builds the two pages of the device sign-in: the initialiser list creates the named widgets, and
 * the constructor's body configures them and lays them out. No signal is connected here; the
 * public pointers let other code do that and show or hide the parts. Both pages are created
 * without a parent and the struct has no destructor, so the pages belong to whoever places them,
 * and the controls are deleted with their page.
 */
#include "Kavora/Login/WifiSignInView.h"

#include "Kavora/Login/LoginView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Forwards the extra arguments to the widget's constructor, so that one helper makes both a bare
// QWidget and a button with its text.
template <class Widget, class... Arguments>
Widget *wifiNamed(const char *name, Arguments &&...arguments)
{
    auto *widget = new Widget(std::forward<Arguments>(arguments)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A form of a readable width, centred in the container.
QWidget *wifiCentred(QWidget *page, QVBoxLayout *form)
{
    // The column may not grow past kFormWidth; the stretches on both sides share the width left
    // over. Setting the form on the column makes the form's widgets its children, and adding the
    // column to the outer layout makes it a child of the page. The page must not have a layout
    // yet, because the outer one is installed on it here.
    auto *column = new QWidget;
    column->setMaximumWidth(LoginView::kFormWidth);
    column->setLayout(form);
    auto *outer = new QHBoxLayout(page);
    outer->addStretch();
    outer->addWidget(column);
    outer->addStretch();
    return page;
}

} // namespace

// Members are initialised in the order the struct declares them, which this list follows; no
// initialiser depends on another member.
WifiSignInView::WifiSignInView()
    : mNewWifiLoginView(wifiNamed<QWidget>("mNewWifiLoginView"))
    , wifiUserName(wifiNamed<QLineEdit>("wifiUserName"))
    , wifiPassword(wifiNamed<QLineEdit>("wifiPassword"))
    , wifiErrorLabel(wifiNamed<QLabel>("wifiErrorLabel"))
    , wifiConnectButton(wifiNamed<QPushButton>("wifiConnectButton", QObject::tr("Sign in to the device")))
    , wifiCancelButton(wifiNamed<QPushButton>("wifiCancelButton", QObject::tr("Cancel")))
    , mNewAvailableNetworksView(wifiNamed<QWidget>("mNewAvailableNetworksView"))
    , networkTableView(wifiNamed<QListWidget>("networkTableView"))
    , routerPwdButton(wifiNamed<QLineEdit>("routerPwdButton"))
    , indicatorTextfield(wifiNamed<QLabel>("indicatorTextfield"))
    , refreshIndicator(wifiNamed<QProgressBar>("refreshIndicator"))
    , refreshButton(wifiNamed<QPushButton>("refreshButton", QObject::tr("Refresh")))
    , connectButton(wifiNamed<QPushButton>("connectButton", QObject::tr("Connect")))
    , wifiNewDriveUserButton(wifiNamed<QPushButton>("wifiNewDriveUserButton", QObject::tr("Device sign-in")))
    , networkCancelButton(wifiNamed<QPushButton>("networkCancelButton", QObject::tr("Cancel")))
{
    wifiPassword->setEchoMode(QLineEdit::Password);
    // A line edit in spite of its name: it takes the network's password, so its text is masked
    // like the device password.
    routerPwdButton->setEchoMode(QLineEdit::Password);
    routerPwdButton->setPlaceholderText(QObject::tr("Network password"));
    wifiErrorLabel->setWordWrap(true);
    // An empty range (0 to 0) makes the bar show activity without a percentage.
    refreshIndicator->setRange(0, 0);
    refreshIndicator->hide();
    wifiConnectButton->setDefault(true);

    auto *signIn = new QVBoxLayout;
    signIn->addStretch();
    signIn->addWidget(new QLabel(QObject::tr("Sign in to your Wi-Fi storage device")));
    auto *fields = new QFormLayout;
    fields->addRow(QObject::tr("User name"), wifiUserName);
    fields->addRow(QObject::tr("Password"), wifiPassword);
    signIn->addLayout(fields);
    signIn->addWidget(wifiErrorLabel);
    auto *signInButtons = new QHBoxLayout;
    signInButtons->addStretch();
    signInButtons->addWidget(wifiCancelButton);
    signInButtons->addWidget(wifiConnectButton);
    signIn->addLayout(signInButtons);
    signIn->addStretch();
    // Until this call the controls added to the form have no parent; it puts them into the page's
    // widget tree.
    wifiCentred(mNewWifiLoginView, signIn);

    networkTableView->setMaximumHeight(220);
    // Hidden widgets take no room in a layout, so the password field and the buttons close up
    // until the text or the bar is shown.
    indicatorTextfield->hide();
    auto *networks = new QVBoxLayout;
    networks->addStretch();
    networks->addWidget(new QLabel(QObject::tr("Choose the network your device should join")));
    networks->addWidget(networkTableView);
    networks->addWidget(routerPwdButton);
    networks->addWidget(indicatorTextfield);
    networks->addWidget(refreshIndicator);
    auto *networkButtons = new QHBoxLayout;
    networkButtons->addWidget(wifiNewDriveUserButton);
    networkButtons->addStretch();
    networkButtons->addWidget(networkCancelButton);
    networkButtons->addWidget(refreshButton);
    networkButtons->addWidget(connectButton);
    networks->addLayout(networkButtons);
    networks->addStretch();
    wifiCentred(mNewAvailableNetworksView, networks);
}
