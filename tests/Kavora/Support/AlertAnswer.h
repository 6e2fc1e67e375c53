#pragma once
#include <QString>

#include <functional>

// Runs ask while answering the application's alert of that name (the
// panel's object name) with its first button (true) or its second: the
// alert's message, "" when none came; its title too when asked for. With a
// screenshot name the alert is saved as it stood before the answer.
QString answerAlert(const char *name, bool first, const std::function<void()> &ask, QString *title = nullptr,
                    const QString &screenshot = {});
