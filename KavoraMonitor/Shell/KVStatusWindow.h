#pragma once
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QProgressBar;

// The account's status at a glance: the account, its plan, the quota used
// (figures and a bar), the next scheduled job, the running job and sync.
class KVStatusWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KVStatusWindow(QWidget *parent = nullptr);
    // Fills the window from a status dictionary and shows it.
    void showDetails(const QVariantMap &details);

private:
    QLabel *mUsername;
    QLabel *mAccountType;
    QLabel *mQuota;
    QProgressBar *mQuotaBar;
    QLabel *mNextJob;
    QLabel *mStatusMessage;
    QLabel *mSyncStatus;
    QLabel *mErrorMessage;
};
