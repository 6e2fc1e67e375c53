#pragma once
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class DisplayController;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The notice window of the monitor's message notices: the product's mark,
// a title, the message, up to three sub-lines and a bar of the share of the
// quota used, at the top right of the screen, above other windows. A
// message about an account out of space offers the upgrade; "View Logs"
// opens the session logs. It only shows; its controller (DisplayController)
// opens it, and its timer or its close button hides it.
class DisplayWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 428;
    static constexpr int kMinimumHeight = 150;

    explicit DisplayWindow(QWidget *parent = nullptr);

    // Builds the window for the notice ("Title", "Message", "Subtitle1",
    // "Subtitle2", optional "Subtitle3"; the quota bar is set apart by
    // setProgressValue), as wide as the rectangle and at its top left.
    void initWithContentRect(const QRect &contentRect, const QVariantMap &notice);
    // The share of the quota used, a whole percentage, on the bar.
    void setProgressValue(int percent);
    // The controller its buttons act on (not owned): "View Logs" calls its
    // didClickViewLogs, the upgrade button its upgradeAccount.
    void setDisplayController(DisplayController *controller);
    DisplayController *displayController() const;
    // Its place: 448 points left of the available area's right edge and 40
    // below its top.
    static QPoint placement(const QRect &available);
    void showMessage();
    // The close timer's end and the close button alike: the window hides
    // at once and is released a second later.
    void myTimerFireMethod();
    // Deletes the window; its controller's pointer to it clears.
    void releaseWindow();

    QLabel *titleField = nullptr;
    QLabel *messageField = nullptr;
    QLabel *subField1Title = nullptr;
    QLabel *subField2Title = nullptr;
    QLabel *subField3Title = nullptr;
    QProgressBar *progressView = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *upgradeButton = nullptr;
    QPushButton *viewLogButton = nullptr;

private:
    // The close and view-log buttons, and the upgrade button, which shows
    // for a message about an account out of space.
    void addButtons(QVBoxLayout *layout, const QVariantMap &notice);

    QPointer<DisplayController> mDisplayController;
};
