#pragma once
#include <QDateTime>
#include <QObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QTimer;

// What one running backup or restore shows a browser of the dashboard:
// preparing items every ten seconds until its first files move, then
// progress items at most one every five seconds (never one whose
// percentage went back), and a stop item at its end. Items go to the
// profile's hub, when it serves the operation's account: as XML to its
// progress channels in the polling flow, as dictionaries on its WebSocket
// channel in the other; with no browser watching they go nowhere.
//
// It lives on the remote-management thread; any thread may call it.
class RemoteDashboardProgress : public QObject
{
    Q_OBJECT
public:
    // operationType: 0 online backup, 1 local backup, 2 and 3 restores.
    static std::shared_ptr<RemoteDashboardProgress> create(const QString &profile, const QString &userName, int operationType);

    void startPreparing();
    // The progress record of the operation (keys of its progress data);
    // enumCompleted once its lists of files are complete.
    void sendProgress(const QVariantMap &progress, bool enumCompleted = true);
    void complete();
    // The last item again, for a browser that has just come (the running
    // operations of the account and profile).
    static void resendProgressOfRunningOperations(const QString &profile, const QString &userName);

    using Values = QList<std::pair<QString, QVariant>>;
    // The items' values in the dashboard's order.
    Values preparingItem() const;
    Values progressItem(const QVariantMap &progress, bool webSocket, bool enumCompleted) const;
    Values stopItem() const;
    // The XML form of the polling flow, values escaped.
    static QString itemText(const Values &values);
    // "1" full, "2" incremental, "4" a synchronised file; empty otherwise.
    static QString transferType(const QString &transferMode);

private:
    RemoteDashboardProgress(const QString &profile, const QString &userName, int operationType);
    Values item(const QString &description, const QVariantMap &progress, bool webSocket = false, bool enumCompleted = true) const;
    void sendPreparing();
    // To every progress channel of the hub (replace empties their queues
    // first), or on its WebSocket channel.
    bool enqueue(const Values &item, bool replace);
    void resend();
    void trace(const QString &line) const;
    // Whether an item at this time (milliseconds since the epoch) comes
    // within the pause after the last one shown.
    bool isTooSoon(qint64 now) const;

    const QString mProfile;
    const QString mUserName;
    const int mOperationType;
    std::atomic_bool mPreparingDone{false};
    QTimer *mPreparing = nullptr;
    // When the last item was shown (milliseconds since the epoch, -1 before
    // the first) and its percentage: read on the callers' threads too.
    std::atomic<qint64> mLastUpdate{-1};
    Values mLastItem;
    std::atomic<double> mLastPercentage{0};
};
