#pragma once
#include <QString>
#include <QVariantMap>

// The summary a page shows when the daemon reports the end of its backup: how the run ended ("<what> completed successfully."), the
// files considered, done and failed, and the reason of a failure.
QString operationSummaryText(const QVariantMap &completionReport, const QString &what);
