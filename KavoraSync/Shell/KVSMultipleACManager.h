#pragma once
#include <QString>

// The account manager of one console user: watches the sync account, owns
// the engine's two message links and creates the per-user sync controller.
// For now it only records its console user; the account watch comes with the
// rest of the shell.
class KVSMultipleACManager
{
public:
    explicit KVSMultipleACManager(const QString &consoleUser);

    QString consoleUser() const;

private:
    QString mConsoleUser;
};
