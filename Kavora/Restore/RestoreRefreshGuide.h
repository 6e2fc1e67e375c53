#pragma once
#include <QObject>

class QTimer;
class RemoteViewController;

// The restore page's hint that a Refresh lists what a backup brought since
// its tree was read: shown for 10 seconds, never over a snapshot (which
// shows the past) nor over a tree still being read (which holds the
// backup's files already). Window's thread.
class RestoreRefreshGuide : public QObject
{
    Q_OBJECT
public:
    explicit RestoreRefreshGuide(RemoteViewController *page);

    void display(bool show);
    void hide();
    bool isShown() const;

private:
    RemoteViewController *mPage;
    QTimer *mTimer;
};
