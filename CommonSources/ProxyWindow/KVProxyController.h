#pragma once
#include <QDialog>
#include <QVariantMap>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The proxy settings window: three radio cells (tag 0 no proxy, 1 a proxy
// given by hand, 2 the system's proxy), address and port, and optional
// authentication with user name and password.
//
// The settings file belongs to the daemon, so the window writes nothing
// itself: Save checks the fields and hands the dictionary to be stored
// (saveRequested, password scrambled); the caller reports the outcome with
// saveFinished, and the window closes on success or shows the reason.
//
// The daemon never hands a stored password back: when it keeps one
// ("ProxyPasswordStored"), the password field stays empty and says so, and
// a save that leaves it empty under the same user name keeps the stored one.
class KVProxyController : public QDialog
{
    Q_OBJECT
public:
    explicit KVProxyController(QWidget *parent = nullptr);

    // Fills the controls from a settings dictionary (the file's).
    void loadProxySettings(const QVariantMap &settings);
    // The controls as a settings dictionary, the password scrambled.
    QVariantMap settingsFromFields() const;
    // Why the fields cannot be saved; empty when they can.
    static QString fieldProblem(int mode, bool authenticates, const QString &address, const QString &port,
                                const QString &userName, const QString &password);

    // Checks the fields, then asks for the settings to be stored.
    void SaveSetting();
    void saveFinished(bool stored, const QString &reason);

    // Follows the selected radio cell.
    void EnableProxy();
    // Follows the authentication box.
    void EnableProxyAuth();
    // Copies the system's proxy (the https_proxy or http_proxy of the
    // environment) into the fields; without one, says so and falls back to
    // no proxy.
    void GetProxySetting();
    int selectedMode() const;

    QButtonGroup *mProxyMatrix;
    QLineEdit *mAddressField;
    QLineEdit *mPortField;
    QCheckBox *mAuthEnableButton;
    QLineEdit *mUserNameField;
    QLineEdit *mPasswordField;
    QPushButton *mSystemSettingsButton;
    QPushButton *mSaveButton;
    QPushButton *mCancelButton;
    QLabel *mErrorLabel;

signals:
    void saveRequested(const QVariantMap &settings);

private:
    void selectFirstMatrixRow();
    // The daemon keeps a password for this proxy user name.
    void keepOwnPassword() const;
    bool keepsStoredPassword() const;

    bool mPasswordStored = false;
    QString mStoredUserName;
};
