#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>

// The dashboard's plain web page for a person: every registered computer
// with its last status, the live progress of a running backup or restore,
// its recent logs, and Backup Now and Stop buttons. It is drawn on the
// server from the dashboard's store and reloads itself every two seconds.
class StandInDashboardPage
{
public:
    StandInDashboardPage() = delete;

    // The browser id the page watches the computers with.
    static constexpr const char *kBrowserId = "dashboard-page";

    // computers: the store's computers; progressOf(key) the progress items
    // the page's browser channel of a computer holds.
    static QByteArray render(const QJsonObject &computers, const std::function<QJsonArray(const QString &key)> &progressOf);
    // The small page that sends a person back after a button.
    static QByteArray backToDashboard(const QString &what);
};
