#pragma once
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The backup page's line that names the folder of the account this
// computer backs up into ("Application is configured to backup to 'Name'
// folder"), with Change to edit it in place. The name is the daemon's (it
// keeps the computer's folder for every user and names the next backup's
// destination by it): the line asks for it, sends the edited one, and
// shows what the daemon answered, as the settings page's computer name
// does. Window's thread only.
class BackupLocationLine : public QWidget
{
    Q_OBJECT
public:
    using Sender = std::function<void(const QVariantMap &message)>;
    explicit BackupLocationLine(Sender send, QWidget *parent = nullptr);

    // Asks the daemon for the name.
    void updateOpLabel();
    // Shows the name (the label, and the field when editing starts).
    void setOpLabel(const QString &name);
    // Change: the name becomes an edit field; Return saves, Escape or an
    // unchanged or empty name goes back.
    void editBackupLocation();
    void saveBackupLocation(const QString &folderName);
    void displayBackupLocationLabel(const QString &name);
    // A "ComputerName" answer of the daemon (to this line or the settings page).
    void didReceiveComputerName(const QVariantMap &answer);
    // While a backup runs the folder it writes to stays as it is.
    void setEditable(bool editable);

    QLabel *mBackupLocationLabel1;
    QLabel *mBackupLocationNameLabel;
    QLineEdit *mBackupLocationTextField;
    QLabel *mBackupLocationLabel2;
    QPushButton *mBackupLocationButton;
    // Why the last change was refused; empty otherwise.
    QLabel *mBackupLocationFailure;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showsName(bool shown);
    void ask(const QVariantMap &data);

    Sender mSend;
    QString mName;
    bool mEditable = true;
};
