#pragma once
#include <QString>
#include <memory>

// What the file database asks the user registry about an account: its type
// (0 no deduplication, 1 and 2 deduplicating, 3 the older account type), the
// name under which this computer's data is kept, and whether an enumeration
// of a backup set is running. The daemon's start-up installs the registry's
// answers; until then (and in tools and tests) the fallback below answers.
class DataBaseAccountInfo
{
public:
    virtual ~DataBaseAccountInfo() = default;

    virtual int typeOfUser(const QString &userName) = 0;
    virtual QString currentMPCNameForUser(const QString &userName) = 0;
    virtual bool isEnumerationInProgressForUser(const QString &userName, const QString &profileName,
                                                const QString &backupType) = 0;

    // The installed answers; the fallback when none was installed: type 0,
    // the machine's computer name, no enumeration.
    static std::shared_ptr<DataBaseAccountInfo> current();
    static void install(std::shared_ptr<DataBaseAccountInfo> info);
};
