#pragma once
#include <QString>
#include <QVariantMap>

// Every file and folder the sync engine keeps outside the sync folder is
// named by a path id (0 to 172). The id names a key of the string table whose
// value is a template, filled by the id's rule with the console user's home
// folder, the sync user's name or the console user's name. A leading "~" in
// a template stands for the console user's home folder; every absolute
// result lies below the root prefix (KAVORA_ROOT).
class SupportFilePaths
{
public:
    enum class Rule {
        Empty,
        Plain,
        PlainFormat,
        Home,
        HomeAndUser,
        User,
        UserStandardized,
        PlaceholderKept,
        HomeUserThenUserFolder
    };

    // The string table of the program, or one given (tests).
    SupportFilePaths();
    explicit SupportFilePaths(const QVariantMap &table);

    void setConsoleUserName(const QString &name);
    QString consoleUser() const;
    void setSyncUserName(const QString &name);
    QString syncUser() const;

    // The path of the id; empty for 48 and for any id outside 0..172.
    QString pathForApplicationFile(int fileId) const;

    // The path of a key of the table whose template takes only the console
    // user's home folder (a file the application shares with the engine
    // outside the numbered ones); empty without a home folder.
    QString pathInHome(const QString &key) const;

    // The file the file-manager extension writes its process id into
    // whenever it starts (key "FinderPidFile", in the console user's home).
    QString GetFinderPIDFilePath() const { return pathForApplicationFile(kFinderPidFile); }
    // The engine's interactive session log (key "InteractiveSessionLog").
    QString InteractiveSessionLogPath() const { return pathForApplicationFile(kInteractiveSessionLog); }

    static constexpr int kInteractiveSessionLog = 21;
    static constexpr int kFinderPidFile = 166;
    static constexpr int kLastFileId = 172;

    // The two files the versions tool polls in the user's home (empty for a
    // user without one): its trigger, which the sync engine writes with the
    // full path of the file whose versions the user asked for, and the end
    // request, which holds the time (milliseconds since the epoch) before
    // which a running tool was started if it is to end: the sync account
    // changed under it. A request, not a signal: the engine signals no
    // process it did not start.
    static QString versionsTriggerFile(const QString &consoleUser);
    static QString versionsEndRequestFile(const QString &consoleUser);
    // The key and rule of an id (an empty key for ids without one).
    static QString keyForFileId(int fileId);
    static Rule ruleForFileId(int fileId);

private:
    QString templateFor(const QString &key) const;
    QString homeFolder() const;
    QString finish(const QString &path) const;

    QVariantMap mTable;
    bool mOwnTable = false;
    QString m_ConsoleUserName;
    QString m_syncUserName;
};
