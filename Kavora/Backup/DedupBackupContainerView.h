#pragma once
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;

// The backup tab's content: the two choices above (online backup, or a
// local, Wi-Fi or Ferrow device) and, below, the chosen page in a scrolling
// box. Outlets keep the names the controller and the tests use.
class DedupBackupContainerView : public QWidget
{
    Q_OBJECT
public:
    explicit DedupBackupContainerView(QWidget *parent = nullptr);

    QFrame *mRadioBox;
    QRadioButton *changeBackupTypeBtn;      // the online choice (tag 0)
    QRadioButton *localBackupTypeChangeBtn; // the local choice (tag 1)
    QPushButton *onlineHelp;
    QScrollArea *scrollView;
    QFrame *onlineBackupContainerBox;
    // Holds both pages, so that a switch shows one without reparenting it.
    QStackedWidget *mPages;
};
