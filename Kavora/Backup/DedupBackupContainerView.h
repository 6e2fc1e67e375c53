#pragma once
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The backup tab's content: the two choices above (online backup, or a
// local, Wi-Fi or Ferrow device) and, below, the chosen page in a scrolling
// box. When the network-drive set holds paths, the network-drive box
// follows the online page: in full (its header with the collapse button,
// the set's list and a way to the network-drive page), or reduced to a
// strip that opens it again. Outlets keep the names the controller and the
// tests use.
class DedupBackupContainerView : public QWidget
{
    Q_OBJECT
public:
    explicit DedupBackupContainerView(QWidget *parent = nullptr);

    QFrame *mRadioBox;
    QRadioButton *changeBackupTypeBtn;      // the online choice (tag 0)
    QRadioButton *localBackupTypeChangeBtn; // the local choice (tag 1)
    QPushButton *onlineHelp;
    // Beside the choices: how long until the daemon's timer starts a
    // backup, while the tab list does not show it; hidden without one.
    QPushButton *mBackupTimerDisplayButton;
    QScrollArea *scrollView;
    QFrame *onlineBackupContainerBox;
    // Holds both pages, so that a switch shows one without reparenting it.
    QStackedWidget *mPages;

    // The network-drive box in full.
    QFrame *mappedBackupContainerBox;
    QFrame *networkDriveHeaderBox;
    QLabel *mMappedDriveTitle;
    QToolButton *expandCollapseBtn; // reduces the box to the strip
    QVBoxLayout *mMappedDriveContentBox; // takes the set's list
    QPushButton *mOpenNetworkDrivesButton;
    // The box reduced to a header strip.
    QFrame *mappedCollapseBackupContainerBox;
    QLabel *networkCollapseHeaher;
    QToolButton *dropUpButton; // shows the box in full

    // The layout's share of the tab's height: the online area's and the
    // network-drive box's.
    void setAreaStretch(int online, int mappedDrive);
};
