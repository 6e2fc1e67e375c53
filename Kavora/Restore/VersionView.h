#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The version panel: the listed file, its versions (number, size, date),
// a spinner while they are listed, and the buttons that restore the chosen
// version or close the panel. Its controller is VersionViewController.
class VersionView : public QWidget
{
    Q_OBJECT
public:
    explicit VersionView(QWidget *parent = nullptr);

    QLabel *mFileLabel;
    QTableWidget *mVersionTableView;
    QProgressBar *mProgressIndicator;
    QPushButton *mRestoreVersionButton;
    QPushButton *mCloseButton;
};
