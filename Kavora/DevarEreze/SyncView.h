#pragma once
#include <QWidget>

class QLabel;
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
    QPushButton *mSyncStatusButton;
    QLabel *syncHomePathField;
    QPushButton *locateSyncFolder;
    // Moves the folder with its content to another place.
    QPushButton *modifyButton;
    // Opens the choice of the folders kept on this computer.
    QPushButton *mSelectiveSyncButton;
    QLabel *mMessageLabel;
};
