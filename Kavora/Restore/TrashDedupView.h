#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// The trash page of a deduplicated account: the device's trash as a
// check-box tree, put back, restore into a chosen folder and empty trash. Its controller is
// TrashDeduplicationViewController; the children carry their outlet names.
class TrashDedupView : public QWidget
{
    Q_OBJECT
public:
    explicit TrashDedupView(QWidget *parent = nullptr);

    QLabel *mMachineNameLbl;
    QTreeView *mOutlineView;
    QLabel *mOpLabel;
    QPushButton *refreshButton;
    QPushButton *trashBackBtn;
    QPushButton *mPutBackFilesBtn;
    QPushButton *mEmptyTrashNowBtn;
    QLineEdit *mRestoreDestinationLabel;
    QPushButton *mrRestoreDestinationButton;
    QPushButton *mRestoreNowBtn;
};
