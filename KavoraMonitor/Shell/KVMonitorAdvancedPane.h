#pragma once
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QSpinBox;

// The monitor's advanced pane: the automatic archive cleanup of the
// account's online backup, which removes from the backup the files deleted
// from this computer. Its values are the account's entries of the user's
// settings file, which the daemon reads when it schedules the cleanup:
// "AutomaticSync", and for a storage account the interval in days
// ("mNumberOfDays", 30 when unset) and the most it may remove in percent of
// the backed-up files ("mPercentageOfFiles", 5 when unset).
class KVMonitorAdvancedPane : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultDays = 30;
    static constexpr int kDefaultPercentage = 5;

    explicit KVMonitorAdvancedPane(const QString &home, QWidget *parent = nullptr);

    // Shows the account's stored values; the interval and the limit only
    // for a storage account.
    void loadPrefrences(const QString &account, bool isStova);
    // Stores them, keeping everything else in the file; false with a
    // reason when the file cannot be read or written.
    bool savePreferences(QString *reason);
    bool isChanged() const { return mChanged; }
    // The open question before the cleanup is switched on, if any.
    QMessageBox *question() const { return mQuestion; }

    QCheckBox *automaticSyncButton;
    QSpinBox *mNumberOfDays;
    QSpinBox *mPercentageOfFiles;

private:
    void automaticSync(bool on);

    QString mHome;
    QString mAccount;
    bool mIsStova = false;
    bool mChanged = false;
    bool mLoading = false;
    QLabel *mLimits;
    QPointer<QMessageBox> mQuestion;
};
