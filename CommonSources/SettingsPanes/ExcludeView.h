#pragma once
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;

// The exclusion section of the settings tab: the list of excluded paths and
// the list of excluded name fragments (one shown at a time), and the
// hidden-files box.
class ExcludeView : public QWidget
{
    Q_OBJECT
public:
    explicit ExcludeView(QWidget *parent = nullptr);

    QRadioButton *mFullPathRadio;
    QRadioButton *mPartialRadio;
    QStackedWidget *mLists;
    // Columns "State" (a check box) and "Path".
    QTableWidget *mExcludeFilesTableView;
    QTableWidget *mPartialExcludeListTableView;
    QCheckBox *excludeCheckbox;
    QPushButton *addToExclusionListButton;
    QPushButton *removeFromExclusionListButton;
    // Says what to do while the path list is empty.
    QLabel *mNoPathHint;
    QLineEdit *mPartialNameField;
    QPushButton *addToPartialExclusionListButton;
    QPushButton *removeFromPartialExclusionListButton;
    QLabel *excludeLockIcon;
};
