#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class DisplayWindow_PushNote;

// Keeps at most one note window: a new note replaces the one on show, the
// same note again changes nothing (its close timer keeps running). A quota
// note stays 10 minutes, any other 10 seconds.
class DisplayController_PushNote : public QObject
{
    Q_OBJECT
public:
    explicit DisplayController_PushNote(QObject *parent = nullptr);
    ~DisplayController_PushNote() override;

    static int closeAfterMs(const QString &message);

    void displayMessage(const QString &message);
    // What a note beginning "WorkSpace" opens.
    void setWorkSpacePath(const QString &path) { mWorkSpacePath = path; }
    // What the next note's text opens when clicked (empty: nothing).
    void setClickableUrl(const QUrl &url) { mClickableUrl = url; }
    void close();
    DisplayWindow_PushNote *currentWindow() const;
    bool isClosePending() const { return mCloseTimer.isActive(); }

signals:
    void upgradeAccount();

private:
    QPointer<DisplayWindow_PushNote> mWindow;
    QTimer mCloseTimer;
    QString mWorkSpacePath;
    QUrl mClickableUrl;
};
