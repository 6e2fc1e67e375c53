#include "KavoraSync/Engine/KavoraSyncStatus.h"

#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDateTime>

#include <array>

namespace {

const QString kUpToDate = QStringLiteral("All files are up to date");
constexpr int kSlots = 5;
constexpr int kMostLines = 4;

// The slot of a line of the status text, or -1. Progress lines and labels of
// one kind of work share a slot.
int statusSlotOf(const QString &line)
{
    if (line.startsWith(QLatin1String("T1002")) || line.startsWith(QLatin1String("Performing Sync Up...")))
        return 0;
    if (line.startsWith(QLatin1String("T1005")) || line.startsWith(QLatin1String("Performing Sync Down...")))
        return 1;
    if (line.startsWith(QLatin1String("Renaming file(s)..")))
        return 2;
    if (line.startsWith(QLatin1String("Deleting file(s)..")))
        return 3;
    if (line.startsWith(QLatin1String("Creating Folder..")))
        return 4;
    return -1;
}

QString joinedSlots(const std::array<QString, kSlots> &parts)
{
    QStringList lines;
    for (const QString &line : parts) {
        if (!line.isEmpty() && lines.size() < kMostLines)
            lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

KavoraSyncStatus::KavoraSyncStatus(Sender sender, Cycle cycle, const QString &inProcessFile,
                                   const QString &loginDetailsFile)
    : mSender(std::move(sender)),
      mCycle(std::move(cycle)),
      mInProcessFile(inProcessFile),
      mLoginDetailsFile(loginDetailsFile),
      mFileWriter(QStringLiteral("SyncStatusFile"))
{
}

bool KavoraSyncStatus::ask(const std::function<bool()> &question, bool otherwise)
{
    return question ? question() : otherwise;
}

QString KavoraSyncStatus::currentStatus() const
{
    QMutexLocker lock(&mLock);
    return CurrentStatus;
}

QString KavoraSyncStatus::getCurrentTooltipID(const QString &status)
{
    std::array<QString, kSlots> parts;
    for (const QString &line : status.split(QLatin1Char('\n'))) {
        const int slot = statusSlotOf(line);
        if (slot >= 0) {
            const bool progress = line.startsWith(QLatin1String("T1002")) || line.startsWith(QLatin1String("T1005"));
            static const char *const codes[kSlots] = {"T1003", "T1004", "T1006", "T1007", "T1009"};
            parts[slot] = progress ? line : QLatin1String(codes[slot]);
        } else if (line.startsWith(QLatin1String("T10"))) {
            return line;
        }
    }
    const QString codes = joinedSlots(parts);
    return codes.isEmpty() ? QStringLiteral("T1001") : codes;
}

QString KavoraSyncStatus::concatenateToolTip(const QString &current, const QString &item)
{
    std::array<QString, kSlots> parts;
    for (const QString &line : current.split(QLatin1Char('\n'))) {
        const int slot = statusSlotOf(line);
        if (slot >= 0)
            parts[slot] = line;
    }
    const int slot = statusSlotOf(item);
    // A running transfer's progress line is not pushed back by its label.
    const bool keepsProgress = (item.startsWith(QLatin1String("Performing Sync Up...")) && parts[0].startsWith(QLatin1String("T1002")))
        || (item.startsWith(QLatin1String("Performing Sync Down...")) && parts[1].startsWith(QLatin1String("T1005")));
    if (slot >= 0 && !keepsProgress)
        parts[slot] = item;
    const QString merged = joinedSlots(parts);
    return merged.isEmpty() ? kUpToDate : merged;
}

void KavoraSyncStatus::setMonitorToolTip(const QString &item)
{
    if (!ask(mCycle.networkAvailable, true)) {
        sendCodes(QStringLiteral("T1012"));
        return;
    }
    if (item.isEmpty())
        return;
    if (item.startsWith(QLatin1String("T1002")) && !ask(mCycle.uploadRunning, false))
        return;
    if (item.startsWith(QLatin1String("T1005")) && !ask(mCycle.downloadRunning, false))
        return;
    QMutexLocker lock(&mLock);
    static const QStringList activities = {
        QStringLiteral("Deleting file(s).."), QStringLiteral("Renaming file(s).."), QStringLiteral("Performing Sync Down..."),
        QStringLiteral("Performing Sync Up..."), QStringLiteral("T1002"), QStringLiteral("T1005"),
        QStringLiteral("Creating Folder...")};
    for (const QString &activity : activities) {
        if (item.startsWith(activity)) {
            WriteToCurrentStatus(concatenateToolTip(CurrentStatus, item));
            return;
        }
    }
    if (item.startsWith(QLatin1String("T1016"))
        && (CurrentStatus.contains(QLatin1String("Performing")) || CurrentStatus.contains(QLatin1String("file(s)"))
            || CurrentStatus.contains(QLatin1String("Syncing"))))
        return;
    WriteToCurrentStatus(item);
}

void KavoraSyncStatus::removeItemFromToolTipFor(const QString &item)
{
    QMutexLocker lock(&mLock);
    QString text = CurrentStatus;
    if (item.startsWith(QLatin1String("Performing")) || item.startsWith(QLatin1String("Creating Folder..."))
        || item.endsWith(QLatin1String("file(s)...")) || item.startsWith(QLatin1String("T1016"))
        || item == QLatin1String("Applying Selective Sync changes...")) {
        text.remove(QLatin1Char('\n') + item);
        text.remove(item);
        const auto dropCode = [&text](const char *code) {
            text.remove(QLatin1Char('\n') + QLatin1String(code));
            text.remove(QLatin1String(code));
        };
        if (item.contains(QLatin1String("Renaming file(s)...")))
            dropCode("T1006");
        else if (item.contains(QLatin1String("Creating Folder...")))
            dropCode("T1009");
        else if (item.contains(QLatin1String("Deleting file(s)...")))
            dropCode("T1007");
        else if (item.contains(QLatin1String("Applying Selective Sync changes...")))
            dropCode("T1014");
        else if (item.contains(QLatin1String("Performing")))
            text.clear();
        WriteToCurrentStatus(text);
        return;
    }
    const auto dropLinesWith = [&text](const QStringList &marks) {
        QStringList kept;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (std::none_of(marks.cbegin(), marks.cend(), [&line](const QString &mark) { return line.contains(mark); }))
                kept.append(line);
        }
        return kept.join(QLatin1Char('\n'));
    };
    if (item.startsWith(QLatin1String("T1002"))) {
        WriteToCurrentStatus(dropLinesWith({QStringLiteral("T1002")}));
    } else if (item.startsWith(QLatin1String("T1005"))) {
        WriteToCurrentStatus(dropLinesWith({QStringLiteral("T1005")}));
    } else if (item.startsWith(QLatin1String("Syncing Up"))) {
        WriteToCurrentStatus(dropLinesWith({QStringLiteral("Performing Sync Up"), QStringLiteral("T1002"), QStringLiteral("Syncing Up")}));
    } else if (item.startsWith(QLatin1String("Syncing Down"))) {
        WriteToCurrentStatus(
            dropLinesWith({QStringLiteral("Performing Sync Down"), QStringLiteral("T1005"), QStringLiteral("Syncing Down")}));
    } else if (item.startsWith(QLatin1String("No network connectivity"))) {
        WriteToCurrentStatus(text);
    } else {
        sendCodes(QStringLiteral("T1001"));
        setInProcess(false);
    }
}

void KavoraSyncStatus::removePNSRelatedToolTipsOnMainThread()
{
    QMutexLocker lock(&mLock);
    QStringList kept;
    for (const QString &line : CurrentStatus.split(QLatin1Char('\n'))) {
        if (!line.endsWith(QLatin1String("file(s)..")) && !line.endsWith(QLatin1String("Creating Folder.."))
            && !line.endsWith(QLatin1String("T1016")))
            kept.append(line);
    }
    WriteToCurrentStatus(kept.join(QLatin1Char('\n')));
}

void KavoraSyncStatus::showDesktopPushNotification(const QString &text)
{
    if (mSender)
        mSender(text, kNotificationMessage);
}

void KavoraSyncStatus::WriteToCurrentStatus(const QString &text)
{
    QMutexLocker lock(&mLock);
    if (!text.isEmpty() && text != QLatin1String("\n")) {
        CurrentStatus = text;
        setInProcess(text != kUpToDate && text != QLatin1String("T1001"));
    } else if (ask(mCycle.listingRunning, false)) {
        CurrentStatus = QStringLiteral("T1016");
    } else {
        CurrentStatus = kUpToDate;
        sendCodes(QStringLiteral("T1001"));
        setInProcess(false);
    }
    sendCurrentSyncStatus();
}

void KavoraSyncStatus::sendCurrentSyncStatus()
{
    const QString codes = getCurrentTooltipID(currentStatus());
    static const QStringList passThrough = {QStringLiteral("T1006"), QStringLiteral("T1007"), QStringLiteral("T1008"),
                                            QStringLiteral("T1004"), QStringLiteral("T1010")};
    if (passThrough.contains(codes) || codes.startsWith(QLatin1String("T1005"))) {
        sendCodes(codes);
        return;
    }
    bool full = false;
    {
        QMutexLocker lock(&mLock);
        full = qoutafull;
    }
    sendCodes(full && !isSubAccount() ? QStringLiteral("T1015") : codes);
}

void KavoraSyncStatus::setQuotaFull(bool full)
{
    QMutexLocker lock(&mLock);
    if (!full && qoutafull && mSender)
        mSender(getCurrentTooltipID(CurrentStatus), kQuotaEndedMessage);
    qoutafull = full;
    if (!full)
        mQuotaNoticeShown = false;
}

void KavoraSyncStatus::showOverQuotaNotice()
{
    // The cycle tries the upload again while the account stays full: its
    // user is told once, not at every refused run.
    {
        QMutexLocker lock(&mLock);
        if (mQuotaNoticeShown)
            return;
        mQuotaNoticeShown = true;
    }
    // A sub-account's storage is its parent account's to upgrade: its user
    // is not asked to.
    if (isSubAccount())
        SyncTrace::daemon(QStringLiteral("Over quota on a sub-account: no quota notice"));
    else
        showDesktopPushNotification(QStringLiteral("N1011"));
}

void KavoraSyncStatus::sendCodes(const QString &codes)
{
    recordState(codes);
    if (mSender)
        mSender(codes, kStatusMessage);
}

void KavoraSyncStatus::setInProcess(bool inProcess)
{
    if (mInProcessFile.isEmpty() || mInProcess == int(inProcess))
        return;
    mInProcess = int(inProcess);
    // The application writes its notice choice into the same file.
    // Rewritten at every start and end of work: the engine sets it again
    // when it starts, so it is not waited for on disk, nor by the one who
    // reports the work (see mFileWriter).
    mFileWriter.async([this, inProcess] {
        if (LockedPropertyList::updateOrCreate(
                mInProcessFile,
                [inProcess](QVariantMap &state) {
                    state.insert(QStringLiteral("InProcess"), inProcess ? QStringLiteral("1") : QStringLiteral("0"));
                    return true;
                },
                nullptr, LockedPropertyList::Durability::Unsynced))
            return;
        // Not written: the next report writes it again.
        QMutexLocker lock(&mLock);
        if (mInProcess == int(inProcess))
            mInProcess = -1;
    });
}

void KavoraSyncStatus::recordState(const QString &codes)
{
    if (mInProcessFile.isEmpty())
        return;
    // Each line's code without its counts: the file changes when the work
    // changes, not at every progress line.
    QStringList kinds;
    for (const QString &line : codes.split(QLatin1Char('\n')))
        kinds.append(line.section(QLatin1String("||"), 0, 0));
    const QString recorded = kinds.join(QLatin1Char('\n'));
    QMutexLocker lock(&mLock);
    if (recorded == mRecordedKinds)
        return;
    mRecordedKinds = recorded;
    // The time everything was up to date is the report's, not the write's.
    const QString syncedAt =
        recorded == QLatin1String("T1001") ? QDateTime::currentDateTimeUtc().toString(Qt::ISODate) : QString();
    mFileWriter.async([this, recorded, syncedAt] {
        if (LockedPropertyList::updateOrCreate(
                mInProcessFile,
                [&](QVariantMap &state) {
                    state.insert(QStringLiteral("Status"), recorded);
                    if (!syncedAt.isEmpty())
                        state.insert(QStringLiteral("LastSynced"), syncedAt);
                    return true;
                },
                nullptr, LockedPropertyList::Durability::Unsynced))
            return;
        QMutexLocker lock(&mLock);
        if (mRecordedKinds == recorded)
            mRecordedKinds.clear();
    });
}

void KavoraSyncStatus::waitForStateFile()
{
    mFileWriter.sync([] {});
}

bool KavoraSyncStatus::isSubAccount() const
{
    if (mLoginDetailsFile.isEmpty()) {
        SyncTrace::daemon(QStringLiteral("No login details file: the account counts as a main account"));
        return false;
    }
    const QVariantMap details = PropertyList::readFile(mLoginDetailsFile).toMap();
    return details.contains(QStringLiteral("ParentAccount"))
        && details.value(QStringLiteral("ParentAccount")) != details.value(QStringLiteral("KavoraUsername"));
}
