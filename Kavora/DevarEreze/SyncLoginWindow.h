#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in asked for before sync is turned on again for an account whose
// sync was unlinked on this computer: the account's name, shown and not
// editable, and its password. The controller checks the password.
class SyncLoginWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SyncLoginWindow(const QString &account, QWidget *parent = nullptr);

    QLineEdit *syncUserName;
    QLineEdit *syncPassword;
    QLabel *errorMessage;
    QPushButton *mOkButton;
    QPushButton *mCancelButton;
};
