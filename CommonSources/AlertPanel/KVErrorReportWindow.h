#pragma once
#include <QDialog>
#include <QVariantMap>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The problem report form: the account, the user's e-mail address, phone
// and trouble-ticket number, a subject and the message. Send checks the
// form and hands it on (sendRequested) in the daemon's "SendErrorReport"
// form; the daemon adds the log tails, which are root's, and posts it.
// The caller reports the outcome with sendFinished.
class KVErrorReportWindow : public QDialog
{
    Q_OBJECT
public:
    explicit KVErrorReportWindow(QWidget *parent = nullptr);

    // Empties the form for the signed-in account.
    void resetForAccount(const QString &account);
    // Why the form cannot be sent; empty when it can.
    static QString formProblem(const QString &email, const QString &message);
    void sendErrorReport();
    void sendFinished(bool sent, const QString &reason);

    QLabel *sendErrorUserName;
    QLineEdit *travineUserNameField;
    QLineEdit *userEmailIdField;
    QLineEdit *userContactNumberField;
    QLineEdit *troubleTicketNumberField;
    QLineEdit *subjectField;
    QPlainTextEdit *messageTextArea;
    QProgressBar *sendErrorProgressIndicator;
    QLabel *mErrorLabel;
    QPushButton *mSendErrorReportBtn;

signals:
    void sendRequested(const QVariantMap &form);

private:
    void setSending(bool sending);
};
