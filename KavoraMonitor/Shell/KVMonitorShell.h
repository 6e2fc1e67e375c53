#pragma once
#include "KavoraMonitor/Shell/KVDesktopColourScheme.h"
#include "KavoraMonitor/Shell/KVMonitorNotices.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"

#include <QObject>
#include <memory>

class KVStatusItem;

// The running monitor: its controller and the status item that shows it,
// with notices going to the desktop.
class KVMonitorShell : public QObject
{
    Q_OBJECT
public:
    explicit KVMonitorShell(const KavoraMonitorController::Environment &environment, QObject *parent = nullptr);
    ~KVMonitorShell() override;

    void start();

    // The desktop user running the monitor, from the user database.
    static KavoraMonitorController::Environment desktopEnvironment();

private:
    // The windows and the status image follow the desktop's appearance.
    void followAppearance();
    void showIcon();

    KavoraMonitorController mController;
    KVDesktopColourScheme mColourScheme;
    bool mOwnPalette = false;
    QString mIconName;
    int mGlyph = 0;
    bool mMonochrome = false;
    KVMonitorNotices mNotices;
    std::unique_ptr<KVStatusItem> mStatusItem;
};
