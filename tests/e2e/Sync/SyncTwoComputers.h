#pragma once
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// Two computers of one sync account, each a root tree of its own with the
// console user alice, her sync details and her sync folder, running the real
// sync engine against one stand-in storage account.
class SyncComputer
{
public:
    SyncComputer(const QString &name, const QString &standInConfig);
    ~SyncComputer();

    void start();
    // Ends the engine with SIGKILL (the engine has no other way out in tests).
    void kill();
    bool isRunning() const;
    // The engine's exit status once it ended by itself within the time, or -1.
    int waitForExit(int timeoutMs);

    QString folder() const { return mFolder; }
    QString path(const QString &relative) const { return mFolder + QLatin1Char('/') + relative; }
    QString root() const { return mRoot.path(); }
    // Writes a file (and its folders) in the sync folder.
    void write(const QString &relative, const QByteArray &content) const;
    // Relative path -> content of every file, and "<path>/" for every folder,
    // below the sync folder, without the engine's cache.
    QMap<QString, QByteArray> tree() const;
    QByteArray trace() const;
    // A file of alice's sync support folder.
    QString supportFile(const QString &name) const;
    // FILEPATH -> BACKUP_STATUS of the sync database's master.
    QMap<QString, QString> databaseRows() const;

private:
    QTemporaryDir mRoot;
    QString mFolder;
    QString mConfig;
    std::unique_ptr<QProcess> mProcess;
};

// The shared storage account: its stand-in configuration and storage root.
class SyncAccount
{
public:
    // accountFields: more fields of the account's entry ("\"quotaBytes\": 10").
    explicit SyncAccount(const QByteArray &accountFields = QByteArray());
    QString config() const { return mDir.filePath(QStringLiteral("standins.json")); }
    QString storage() const { return mDir.filePath(QStringLiteral("storage")); }
    void setFaultPlan(const QByteArray &json) const;

private:
    QTemporaryDir mDir;
};
