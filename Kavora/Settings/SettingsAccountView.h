#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The account section of the settings tab: the storage server, the
// account's state, its encryption and its storage use, a line for what the
// service said otherwise, and the buttons of the account's web pages and of
// a new question to the service; the link of a social sign-in; and one file
// of the account on its storage server, sent, fetched or renamed.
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
    QPushButton *mSocialLinkButton;
    // A file of the account: its path there, its actions and what came of
    // the last one.
    QLineEdit *mAccountFilePath;
    QPushButton *mSendFileButton;
    QPushButton *mDownloadFileButton;
    QPushButton *mRenameFileButton;
    QLabel *mAccountFileMessage;

    // What a row shows while the service has not told it.
    static QString notKnown();
};
