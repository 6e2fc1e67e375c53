#pragma once
#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"

// The user registry's answers to the file database: the account type that
// UserDS recorded at login (or reads from the account's files), and this
// computer's name on the account. The daemon installs it at start-up.
class UserDSAccountInfo : public DataBaseAccountInfo
{
public:
    int typeOfUser(const QString &userName) override;
    QString currentMPCNameForUser(const QString &userName) override;
    bool isEnumerationInProgressForUser(const QString &userName, const QString &profileName,
                                        const QString &backupType) override;
};
