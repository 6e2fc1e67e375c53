#pragma once
#include <QString>

// The dashboard's numeric alert codes: an alert text, as operations and the
// daemon's checks word it, is known by the first of a fixed list of phrases
// it holds (letter case aside); 100 when it holds none. Codes 1xx are
// backup results and account states, 2xx schedule and notice settings.
class DashboardAlerts
{
public:
    DashboardAlerts() = delete;

    static qint64 getAlertCodeForAlert(const QString &alert);
};
