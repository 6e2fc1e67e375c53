#pragma once
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class KVQuotaDisplay;
class QWidget;
class StovaQuotaCalculation;
namespace kavora::app { class StovaQuotaController; }

// The signed-in account's quota, kept up to date in the side bar: the
// figures of the sign-in reply at once, then a recalculation after each
// finished backup and on a click on the quota text (by the storage tool for a
// storage-service account, by its storage web server for one on a private
// cloud, by the account service's script otherwise). A
// quota used up tells the user once per sign-in, with the way to upgrade.
// Window's thread only.
class KVQuotaController : public QObject, private AlertPaneWindowControllerDelegateProtocol
{
    Q_OBJECT
public:
    // openUpgradePage opens the upgrade page of the web application for a
    // path and query; the alert is shown over window.
    KVQuotaController(KVQuotaDisplay *display, QWidget *window, std::function<void(const QString &)> openUpgradePage,
                      QObject *parent = nullptr);
    ~KVQuotaController() override;

    // The account signed in: the login details (user name, scrambled
    // password, plan and plan type, quota figures in bytes) pick the form
    // and give the first figures.
    void signedIn(const QVariantMap &userDetails, bool isStova);
    // The account left: no request answers into the side bar any more.
    void signedOut();
    // Asks for fresh figures; one request at a time. command "FromFile"
    // reads a storage-service account's quota from the server's file
    // records.
    void calQuota(const QString &command = QString());
    // A click on the quota text: the file records at most once in five
    // minutes, the server's own figure in between.
    void viewWasClicked();
    // The monitor writes a count of its own into the shown-quota record
    // when its popup counts: the side bar takes a record newer than what it
    // showed, so that every window shows one figure. Called every few
    // seconds while signed in.
    void followShownQuota();
    bool shouldCallQuotaFromFile();
    bool isJobInProgress() const;

    // The recalculation reply "<total>:<used>" in kilobytes as a quota
    // result {"totalquota", "usedquota"} in bytes; empty for any other reply.
    static QVariantMap quotaResultFromReply(const QByteArray &reply);
    // The plans that pay for their space are never told their quota is used up.
    static bool isPersonalOrBusiness(const QString &plan, bool isSubAccount);

signals:
    // A result was shown (after the sign-in figures and after each reply).
    void quotaShown(int percentage);

private:
    void show(const QVariantMap &output);
    void calQuotaByScript();
    void calQuotaByTool(const QString &command);
    void calQuotaByWebService();
    // A private cloud's answer, or its failure (output empty): the used
    // space shown, the last known figure where the server gave none.
    void webServiceAnswered(const QVariantMap &output);
    void displayQuotaExceedMessage(double usedMegabytes);
    void didClickButton(int code) override;

    KVQuotaDisplay *mDisplay;
    QPointer<QWidget> mWindow;
    std::function<void(const QString &)> mOpenUpgradePage;
    QPointer<ScriptURLConnection> mRsyncQuotaCaller;
    QPointer<kavora::app::StovaQuotaController> mStovaQuota;
    QPointer<StovaQuotaCalculation> mWebQuota;
    // The figures last shown {"totalquota", "usedquota"}.
    QVariantMap mShownQuota;
    QDateTime mShownAt;
    QTimer mFollowTimer;
    bool mIsPrivateCloud = false;
    QVariantMap mUserDetails;
    bool mIsStova = false;
    QDateTime mQuotaCallDate;
    QString mUser;
    QString mPassword;
    QString mPlan;
    bool mIsSubAccount = false;
    bool shouldDisplayQuotaMessageOnce = true;
    double mUsedMegabytes = 0;
};
