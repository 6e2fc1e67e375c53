#pragma once
#include "Platform/SerialQueue.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

// The sync engine's one status keeper. The cycle reports each piece of work
// as it starts and ends (an activity label, a progress line or a code); the
// keeper folds the reports into a short status text, turns it into the
// tooltip codes the monitor shows (T1001 to T1022) and sends them as message
// 500. It also keeps the "InProcess" flag of the in-process state file, and
// there the engine's state for the application's Devar Ereze page: the kinds
// of work under way ("Status", the codes without their counts, which go
// stale), and when everything was last up to date ("LastSynced").
class KavoraSyncStatus
{
public:
    static constexpr int kStatusMessage = 500;
    static constexpr int kNotificationMessage = 501;
    static constexpr int kQuotaEndedMessage = 504;

    // What the keeper asks of the cycle; an unset question answers false
    // (true for the network).
    struct Cycle
    {
        std::function<bool()> networkAvailable;
        std::function<bool()> uploadRunning;
        std::function<bool()> downloadRunning;
        std::function<bool()> listingRunning;
    };
    using Sender = std::function<void(const QVariant &payload, int type)>;

    KavoraSyncStatus(Sender sender, Cycle cycle, const QString &inProcessFile, const QString &loginDetailsFile);

    void setMonitorToolTip(const QString &item);
    void removeItemFromToolTipFor(const QString &item);
    void removePNSRelatedToolTipsOnMainThread();
    void showDesktopPushNotification(const QString &text);
    void sendCurrentSyncStatus();
    void setQuotaFull(bool full);
    // The desktop notice of an upload refused for the account's storage
    // limit ("N1011"), unless the account is a sub-account; once until the
    // quota is no longer full.
    void showOverQuotaNotice();

    QString currentStatus() const;
    // The in-process state file holds every report made before this call
    // (it is written on a thread of the keeper's own). Not under the
    // keeper's lock.
    void waitForStateFile();
    // The code list of a status text: one to four lines, or "T1001".
    static QString getCurrentTooltipID(const QString &status);

private:
    static QString concatenateToolTip(const QString &current, const QString &item);
    void WriteToCurrentStatus(const QString &text);
    void sendCodes(const QString &codes);
    void setInProcess(bool inProcess);
    void recordState(const QString &codes);
    bool isSubAccount() const;
    static bool ask(const std::function<bool()> &question, bool otherwise);

    Sender mSender;
    Cycle mCycle;
    QString mInProcessFile;
    QString mLoginDetailsFile;
    mutable QRecursiveMutex mLock;
    QString CurrentStatus;
    bool qoutafull = false;
    bool mQuotaNoticeShown = false;
    int mInProcess = -1;
    QString mRecordedKinds;
    // The state file's writes, in the order of the reports. A rename of a
    // small file waits, on a disk busy with a transfer's data, for that data
    // (a second and more after a large file); the transfer's own thread
    // reports its end just before its push notice goes out. Last: its
    // worker finishes the queued writes before the rest goes.
    SerialQueue mFileWriter;
};
