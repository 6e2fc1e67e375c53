#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

// The offer of a newer version the user's check found: the product's mark,
// the question, Download (the default), Not Now, and Remind Me Later with
// its delay, which moves the next automatic check that far ahead. It only
// asks; the controller acts on the answer.
class KVUpdateAlertWindow : public QDialog
{
    Q_OBJECT
public:
    explicit KVUpdateAlertWindow(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    // The delays offered, by their titles, the first chosen at first.
    static QStringList remindMeLaterChoices();

    QPushButton *downloadButton() const { return mDownloadButton; }
    QPushButton *notNowButton() const { return mNotNowButton; }
    QPushButton *remindMeLaterButton() const { return mRemindMeLaterButton; }
    QComboBox *remindMeLaterChoice() const { return mremindmelater; }

signals:
    void downloadSoftware();
    // The delay's title, as the list shows it.
    void postpone(const QString &choice);

private:
    QLabel *mUpdateAlertTextField;
    QComboBox *mremindmelater;
    QPushButton *mDownloadButton;
    QPushButton *mNotNowButton;
    QPushButton *mRemindMeLaterButton;
};
