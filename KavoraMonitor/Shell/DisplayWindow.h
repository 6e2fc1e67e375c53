#pragma once
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The notice window of the monitor's message notices: the product's mark,
// a title, the message, up to three sub-lines and a bar of the share of the
// quota used, at the top right of the screen, above other windows. A
// message about an account out of space offers the upgrade; "View Logs"
// opens the session logs. It only shows; its controller (DisplayController)
// opens and closes it.
class DisplayWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 428;
    static constexpr int kMinimumHeight = 150;

    // The notice: "Title", "Message", "Subtitle1", "Subtitle2", optional
    // "Subtitle3", and "UsedQuota" (a whole percentage in text).
    explicit DisplayWindow(const QVariantMap &notice, QWidget *parent = nullptr);

    // Its place: 448 points left of the available area's right edge and 40
    // below its top.
    static QPoint placement(const QRect &available);
    void showMessage();

    QLabel *titleField;
    QLabel *messageField;
    QLabel *subField1Title;
    QLabel *subField2Title;
    QLabel *subField3Title;
    QProgressBar *progressView;
    QPushButton *closeButton;
    QPushButton *upgradeButton;
    QPushButton *viewLogButton;

signals:
    void upgradeAccount();
    void viewLogs();
};
