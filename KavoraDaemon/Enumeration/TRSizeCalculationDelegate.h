#pragma once
#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>


// Receives the results of one size calculator and hands them to the
// application that asked for them, as "BackupsetSize" frames of the command
// channel:
//   - one per item as it is sized: "state" "InProgress" with the item's
//     "path", "size" (bytes of the regular files in it), "count" (how many
//     regular files) and "fileStatus" (its user may read it);
//   - one at the end: "state" "Finished" (every item sized) or "Stopped"
//     (the calculation was stopped or the backup set changed), with "items"
//     (path -> {"size", "count", "fileStatus"}), "totalSize" and
//     "totalCount" over the items sized.
// Every frame also carries "UserName" (the account), "profile" and
// "backuptype" (0 online, 1 local).
//
// It makes itself its calculator's delegate; reports come on the
// calculation's thread, setRecipient on the channel's.
class TRSizeCalculationDelegate : public KVSizeCalculatorDelegate
{
public:
    using Sender = std::function<void(const QVariantMap &frame)>;

    explicit TRSizeCalculationDelegate(std::shared_ptr<KVSizeCalculator> calculator);
    ~TRSizeCalculationDelegate() override;

    std::shared_ptr<KVSizeCalculator> calculator() const { return mCalculator; }

    // Whom the reports of the next calculation go to.
    void setRecipient(const QString &userName, const QString &profileName, Sender sender);
    QString userName() const;
    QString profileName() const;

    // Set while the sizes were asked for by the application's display.
    bool shouldCalculateSizeForUIDisplay() const { return mShouldCalculateSizeForUIDisplay; }
    void setShouldCalculateSizeForUIDisplay(bool display) { mShouldCalculateSizeForUIDisplay = display; }

    // A size list's entry for an item not sized yet, and the end frame's
    // "state" of a pass that did not reach every item.
    static inline const QString kNotSizedYet = QStringLiteral("--");
    static inline const QString kStoppedState = QStringLiteral("Stopped");

    // What the size flag says after a background pass of the user's list
    // ended: the user (wanted again) while the list holds an item still
    // "--" that is to be sized, else "" (measured). A finished pass tried
    // every item it was given, so only items added to the list meanwhile
    // are wanted (an item it could not size is not tried again and again);
    // a stopped one left its untried items unsized, and they are wanted.
    static QString sizeFlagAfterPass(const QString &user, const QVariantMap &sizesAfter, const QSet<QString> &passItems, bool stopped);

    void sizeCalculationDidStart(int backupType) override;
    void didCalculateSize(qint64 size, qint64 count, const QString &folder, int backupType, bool canBackup) override;
    void didFinishSizeCalculation(int backupType) override;
    void Cancel() override;

private:
    QVariantMap frame(int backupType, const QString &state, QVariantMap data) const;
    void send(const QVariantMap &frame) const;

    std::shared_ptr<KVSizeCalculator> mCalculator;
    mutable QMutex mMutex; // guards the recipient and the summary
    QString mUserName;
    QString mProfileName;
    Sender mSender;
    QVariantMap mBackupSetSizeDetails;
    std::atomic<bool> mShouldCalculateSizeForUIDisplay = false;
    std::atomic<bool> mCancelled = false;
};
