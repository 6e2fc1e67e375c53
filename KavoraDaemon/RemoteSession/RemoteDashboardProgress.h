#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QTimer;

// What one running backup or restore shows a browser of the dashboard in
// the polling flow: preparing items every ten seconds until its first
// files move, then progress items at most one every five seconds (never
// one whose percentage went back), and a stop item at its end. Items go to
// the progress channels of the profile's hub, when it serves the
// operation's account; with no browser watching they go nowhere.
//
// It lives on the remote-management thread; any thread may call it.
class RemoteDashboardProgress : public QObject
{
    Q_OBJECT
public:
    // operationType: 0 online backup, 1 local backup, 2 and 3 restores.
    static std::shared_ptr<RemoteDashboardProgress> create(const QString &profile, const QString &userName, int operationType);

    void startPreparing();
    // The progress record of the operation (keys of its progress data).
    void sendProgress(const QVariantMap &progress);
    void complete();

    // The items as the dashboard reads them, values escaped.
    QString preparingItem() const;
    QString progressItem(const QVariantMap &progress) const;
    QString stopItem() const;
    // "1" full, "2" incremental, "4" a synchronised file; empty otherwise.
    static QString transferType(const QString &transferMode);

private:
    RemoteDashboardProgress(const QString &profile, const QString &userName, int operationType);
    QString item(const QString &description, const QVariantMap &progress) const;
    void sendPreparing();
    // To every progress channel of the hub; replace empties their queues
    // first.
    bool enqueue(const QString &item, bool replace) const;
    void trace(const QString &line) const;

    const QString mProfile;
    const QString mUserName;
    const int mOperationType;
    std::atomic_bool mPreparingDone{false};
    QTimer *mPreparing = nullptr;
    QDateTime mLastUpdate;
    double mLastPercentage = 0;
};
