#pragma once
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The Devar Ereze page: whether sync runs for the account on this computer,
// where its folder is (and the button that moves it), and the switch that
// turns it on and off.
class SyncView : public QWidget
{
    Q_OBJECT
public:
    explicit SyncView(QWidget *parent = nullptr);

    QLabel *mSyncStatusLabel;
    // What the sync engine is doing while sync is on: up to date, syncing,
    // paused or failing, and when all was last synced.
    QLabel *mEngineStateLabel;
    QPushButton *mSyncStatusButton;
    QLabel *syncHomePathField;
    // What the folder is for, naming the folder as the file manager shows it.
    QLabel *mIntroLabel;
    QPushButton *locateSyncFolder;
    // Moves the folder with its content to another place.
    QPushButton *modifyButton;
    // Opens the choice of the folders kept on this computer.
    QPushButton *mSelectiveSyncButton;
    QLabel *mMessageLabel;
    // Whether the monitor shows sync's notices on the desktop.
    QCheckBox *mShowNotificationButton;
    // The sync account's space: "used out of total", its level and the
    // button that has it counted again.
    QLabel *usedSpaceLabel;
    QLabel *syncQuotaDisplayField;
    QProgressBar *syncQuotaLevelIndicator;
    QPushButton *syncQuotaCalculateBtn;
};
