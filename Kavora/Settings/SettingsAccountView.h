#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

// The account section of the settings tab: the storage server, the
// account's state, its encryption and its storage use, a line for what the
// service said otherwise, and the buttons of the account's web pages and of
// a new question to the service.
class SettingsAccountView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsAccountView(QWidget *parent = nullptr);

    QLabel *mServerValue;
    QLabel *mStateValue;
    QLabel *mEncryptionValue;
    QLabel *mStorageUseValue;
    QLabel *mAccountMessageLabel;
    QPushButton *mWebAccountButton;
    QPushButton *mSharedItemsButton;
    QPushButton *mAccountRefreshButton;

    // What a row shows while the service has not told it.
    static QString notKnown();
};
