#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class KVErrorReportWindow;
class QTimer;
class QWidget;

// The application's problem report. The form is the one the monitor
// shows; the report itself is the daemon's: the log tails it carries are
// root's, the daemon keeps to the lines of this user's accounts and cuts
// every secret it knows before anything leaves the machine. The form goes
// over the application's own link to the daemon, which binds it to this
// desktop user and the signed-in account. Window's thread only.
class SendErrorReportController : public QObject
{
    Q_OBJECT
public:
    // Sending reads the log tails and waits for the support service.
    static constexpr int kReportTimeoutMs = 90000;

    SendErrorReportController(std::function<void(const QVariantMap &)> sendToDaemon, QWidget *parentWindow,
                              QObject *parent = nullptr);
    ~SendErrorReportController() override;

    // Opens the form for the signed-in account; without one the user is
    // told to sign in first.
    void showErrorReportWindow(const QString &account, const QString &profile);
    // The daemon's "SendErrorReport" answer.
    void didReceiveAnswer(const QVariantMap &answer);
    KVErrorReportWindow *window() const;

signals:
    void reportFinished(bool sent);

private:
    void sendErrorReport(const QVariantMap &form);
    void finish(bool sent, const QString &reason);
    void alert(const QString &message);

    std::function<void(const QVariantMap &)> mSendToDaemon;
    QPointer<QWidget> mParentWindow;
    QPointer<KVErrorReportWindow> mWindow;
    QTimer *mAnswerTimer;
    QString mProfile;
};
