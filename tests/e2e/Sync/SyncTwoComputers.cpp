#include "tests/e2e/Sync/SyncTwoComputers.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/URLConnection.h"
#include "tests/Support/EndsWithTheTest.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <csignal>
#include <functional>
#include <cstdio>
#include <sys/stat.h>

namespace {
} // namespace

// Waits in milliseconds, short enough for a test to see many cycles. The constructor of
// SyncComputer writes them as the engine's preferences, and setPreferences lays its own entries
// over them.
QVariantMap syncTestPace()
{
    return {{QStringLiteral("SyncCycleIntervalMs"), 300},     {QStringLiteral("SyncListingIntervalMs"), 600},
            {QStringLiteral("SyncRetryDelayMs"), 300},        {QStringLiteral("SyncQuotaIntervalMs"), 300},
            {QStringLiteral("SyncMaintenanceWaitMs"), 300},   {QStringLiteral("SyncRestartWaitMs"), 300},
            {QStringLiteral("SyncDatabaseIntervalMs"), 300},  {QStringLiteral("SyncRepeatedUploadWaitMs"), 300},
            {QStringLiteral("SyncDatabaseAfterChoiceMs"), 300},
            {QStringLiteral("SyncRepeatedDownloadWaitMs"), 300}};
}

// Returns full relative paths, though only the last part of each is judged: "Docs/a.partial" is
// reported as it stands. A folder's key ends in a slash, which leaves an empty file name, so
// folders are never reported.
QStringList strayNames(const QMap<QString, QByteArray> &tree)
{
    QStringList stray;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString name = QFileInfo(it.key()).fileName();
        if (name.endsWith(QLatin1String(".partial")) || name.startsWith(QLatin1String(".stova-"))
            || name.contains(QLatin1String(" (conflict ")))
            stray.append(it.key());
    }
    return stray;
}

namespace {

// SYNC_E2E_ENGINE and SYNC_E2E_STOVA name another build's engine and storage
// tool, so that two builds run in turns under one fixture (the bench does).
QString programOf(const char *variable, const char *built)
{
    // A variable set to nothing counts as unset, and the program named at build time is used.
    const QString named = qEnvironmentVariable(variable);
    return named.isEmpty() ? QString::fromLocal8Bit(built) : named;
}

} // namespace

int syncWaitMs()
{
    // Unset, zero, negative or non-numeric values all fall back to three minutes. It is an upper
    // limit for polling, so a long value costs time only when a test is about to fail.
    const int set = qEnvironmentVariableIntValue("SYNC_E2E_WAIT_MS");
    return set > 0 ? set : 180000;
}

SyncAccount::SyncAccount(const QByteArray &accountFields)
{
    // A non-empty SYNC_E2E_KEEP, even "0", leaves the account's directory on disk.
    mDir.setAutoRemove(qEnvironmentVariableIsEmpty("SYNC_E2E_KEEP"));
    QDir().mkpath(storage());
    configure({QStringLiteral("storage.test")}, accountFields);
}

// Builds the whole config anew, so a rate set earlier by setMaxRate is gone after this call. Both
// accountFields and moreAccounts are raw JSON members without outer braces, pasted in as given.
// All the servers get the same root: two names lead to one storage.
void SyncAccount::configure(const QStringList &servers, const QByteArray &accountFields, const QByteArray &moreAccounts) const
{
    QByteArrayList entries;
    for (const QString &server : servers)
        entries.append('"' + server.toUtf8() + R"(": {"root": ")" + storage().toUtf8() + R"("})");
    QByteArrayList syncer;
    // A default is added only where the caller's text does not name the key, since the object
    // would otherwise hold it twice. With accountFields of "password": "x", the password pw1 is
    // left out, while the server and encodedSecretsOnly are still added.
    if (!accountFields.contains(R"("password")"))
        syncer.append(R"("password": "pw1")");
    if (!accountFields.contains(R"("server")"))
        syncer.append(R"("server": "storage.test")");
    // The tool takes the account's secrets only as the string encoding gives them.
    if (!accountFields.contains(R"("encodedSecretsOnly")"))
        syncer.append(R"("encodedSecretsOnly": true)");
    if (!accountFields.isEmpty())
        syncer.append(accountFields);
    // Written beside and moved in place: a tool run never reads half of it.
    const QString written = config() + QStringLiteral(".new");
    TestFiles::write(written, R"({"servers": {)" + entries.join(", ") + R"(},
                          "accounts": {"alice": {"password": "pw0", "syncUser": "syncer"}, "syncer": {)" + syncer.join(", ") + "}"
                   + (moreAccounts.isEmpty() ? QByteArray() : ", " + moreAccounts) + "}}");
    ::rename(QFile::encodeName(written).constData(), QFile::encodeName(config()).constData());
}

// Reads the present config and changes one entry, so accounts and servers stay. It must come after
// configure, and replaces the file by the same rename.
void SyncAccount::setMaxRate(qint64 bytesPerSecond) const
{
    QJsonObject settings = QJsonDocument::fromJson(TestFiles::read(config())).object();
    settings.insert(QStringLiteral("maxRateBytesPerSecond"), bytesPerSecond);
    const QString written = config() + QStringLiteral(".new");
    TestFiles::write(written, QJsonDocument(settings).toJson());
    ::rename(QFile::encodeName(written).constData(), QFile::encodeName(config()).constData());
}

// The service is told to leave its push port in push.port, which pushServer reads back. What needs
// the service's address, such as appSettings or unlinkOnTheWeb, comes after this.
bool SyncAccount::startService(QString *error)
{
    return mService.start(config(), mDir.filePath(QStringLiteral("service")), error,
                          {QStringLiteral("--push-port-file=") + mDir.filePath(QStringLiteral("push.port"))});
}

QVariantMap SyncAccount::appSettings() const
{
    return mService.addressSettings();
}

QString SyncAccount::pushServer() const
{
    QFile file(mDir.filePath(QStringLiteral("push.port")));
    return file.open(QIODevice::ReadOnly) ? QStringLiteral("127.0.0.1:") + QString::fromUtf8(file.readAll()).trimmed()
                                          : QString();
}

// The payload is joined into the form body without encoding, so the caller must pass it already
// form-encoded: a bare & would begin another field.
bool SyncAccount::pushFromTheWeb(const QByteArray &payload) const
{
    URLConnection connection;
    // One attempt only, so that the result tells of this very request and a push is not repeated.
    connection.setShouldRetry(false);
    const URLConnection::Response response = connection.sendSynchronousRequest(KVWebRequest::formRequest(
        QUrl(QStringLiteral("https://%1/pns/broadcast").arg(pushServer())), "payLoad=" + payload + "&action=push",
        KVWebRequest::tlsConfiguration(mService.caCertificate())));
    return response.status == 200;
}

// Pushes from pushFromTheWeb arrive at the same path, so the form's action tells them apart. Each
// matching request adds one: a computer that subscribes twice counts twice.
int SyncAccount::pushSubscriptions() const
{
    int found = 0;
    for (const QJsonObject &request : serviceRequests(QStringLiteral("/pns/broadcast")))
        found += request.value(QStringLiteral("form")).toObject().value(QStringLiteral("action")).toString() == QLatin1String("subscribe");
    return found;
}

// The presence of a file beside the port file is the whole signal; its content is empty. Releasing
// a hold that was never set does nothing.
void SyncAccount::holdPushSubscriptions(bool held) const
{
    const QString hold = mDir.filePath(QStringLiteral("push.port.hold-subscriptions"));
    if (held)
        TestFiles::write(hold, QByteArray());
    else
        QFile::remove(hold);
}

bool SyncAccount::unlinkOnTheWeb(const QString &machineId) const
{
    URLConnection connection;
    connection.setShouldRetry(false);
    const URLConnection::Response response = connection.sendSynchronousRequest(KVWebRequest::formRequest(
        KVWebRequest::serviceURL(appSettings().value(QStringLiteral("AccountServiceURL")).toString(),
                                 QStringLiteral("/kavoraweb/appjsp/kavoraUnlink.jsp")),
        KVWebRequest::formBody({{QStringLiteral("username"), QStringLiteral("alice")},
                                {QStringLiteral("password"), QStringLiteral("pw0")},
                                {QStringLiteral("device_id"), machineId},
                                {QStringLiteral("app_type"), QStringLiteral("S")}}),
        KVWebRequest::tlsConfiguration(mService.caCertificate())));
    // Status 200 alone is not taken as success; the answer's text must say so too.
    return response.status == 200 && response.body.contains("SUCCESS");
}

QList<QJsonObject> SyncAccount::serviceRequests(const QString &path) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &request : mService.requests()) {
        if (request.value(QStringLiteral("path")).toString() == path)
            found.append(request);
    }
    return found;
}

// Counts index rows, not files: a file uploaded, edited and uploaded again gives 2 for "upload".
// Paths start with a slash, unlike the keys of tree(). An unknown path gives 0, an unopened
// catalogue -1, so a wait for a given count simply goes on.
int SyncAccount::indexRows(const QString &path, const QString &op) const
{
    return int(indexValue(QStringLiteral("count(*)"), path, op));
}

// max over no rows is NULL, which coalesce turns into 0. A test can keep this number and later
// look for a greater one to see that a new row came.
qint64 SyncAccount::lastIndexRow(const QString &path, const QString &op) const
{
    return indexValue(QStringLiteral("coalesce(max(row_id), 0)"), path, op);
}

// The column is an SQL expression and cannot be bound, so it is put into the text and must come
// from code; path and op are bound and may hold quotes. The catalogue is opened afresh at each
// call.
qint64 SyncAccount::indexValue(const QString &column, const QString &path, const QString &op) const
{
    SqlDatabase catalog;
    if (!catalog.open(QDir(storage()).filePath(QStringLiteral("syncer/catalog.db"))))
        return -1;
    return catalog.query(QStringLiteral("SELECT %1 FROM file_index WHERE path = ? AND op = ?").arg(column), {path, op})
        .value(0).value(0).toLongLong();
}

// Gives the operation and the path in one string, such as "upload /Docs/report.txt". instr matches
// the text literally and by case, so % and _ are no wildcards here.
QStringList SyncAccount::indexPathsHolding(const QString &text) const
{
    SqlDatabase catalog;
    // An entry rather than an empty list, so that a test expecting no paths fails when nothing
    // could be looked up.
    if (!catalog.open(QDir(storage()).filePath(QStringLiteral("syncer/catalog.db"))))
        return {QStringLiteral("(the catalogue cannot be read)")};
    QStringList paths;
    for (const QVariantList &row : catalog.query(QStringLiteral("SELECT op || ' ' || path FROM file_index WHERE instr(path, ?) > 0"), {text}))
        paths.append(row.value(0).toString());
    return paths;
}

// Replaces the whole plan; "[]" ends all faults. The file lies in the storage's root, not in that
// of a computer.
void SyncAccount::setFaultPlan(const QByteArray &json) const
{
    TestFiles::write(QDir(storage()).filePath(QStringLiteral("faults.json")), json);
}

SyncComputer::SyncComputer(const QString &name, const QString &standInConfig, const QVariantMap &appSettings)
    : mConfig(standInConfig)
{
    // SYNC_E2E_KEEP=1 keeps the trees of a run for a look afterwards.
    mRoot.setAutoRemove(qEnvironmentVariableIsEmpty("SYNC_E2E_KEEP"));
    // The engine's user is alice whoever runs the tests. The passwd file below gives this home as
    // /home/alice, the path as seen within the root.
    const QString home = mRoot.filePath(QStringLiteral("home/alice"));
    mFolder = home + QStringLiteral("/Devar Ereze ") + name;
    TestFiles::write(mRoot.filePath(QStringLiteral("etc/passwd")), "alice:x:1000:1000::/home/alice:/bin/sh\n");
    // The computer's name, which its conflict copies carry.
    TestFiles::write(mRoot.filePath(QStringLiteral("etc/machine-info")), "PRETTY_HOSTNAME=\"Computer " + name.toUtf8() + "\"\n");
    // The storage tool, and its variant for deduplicated accounts.
    for (const char *name : {"usr/lib/kavora/kavora_ver_001", "usr/lib/kavora/bin/stova-dedup"}) {
        // Within this loop name is the tool's path and hides the computer's name. Both paths link
        // to the same program.
        const QString tool = mRoot.filePath(QLatin1String(name));
        QDir().mkpath(QFileInfo(tool).path());
        QFile::link(programOf("SYNC_E2E_STOVA", SYNC_STOVA_PROGRAM), tool);
    }
    const QString support = home + QStringLiteral("/.local/share/kavora/Sync");
    QDir().mkpath(support);
    QDir().mkpath(mRoot.filePath(QStringLiteral("var/lib/kavora")));
    // These logins must match the accounts that SyncAccount::configure writes: pw0 for alice, pw1
    // for syncer, and storage.test as server. A test that changes one side must change the other.
    PropertyList::writeFile(support + QStringLiteral("/LastSyncUserLoginDetails.plist"),
                            QVariantMap{{QStringLiteral("Kavora username"), QStringLiteral("alice")},
                                        {QStringLiteral("Kavora password"), KVStringExtensions::encryptedString(QStringLiteral("pw0"))},
                                        {QStringLiteral("KavoraSync username"), QStringLiteral("syncer")},
                                        {QStringLiteral("KavoraSync password"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                                        {QStringLiteral("stovaserver"), QStringLiteral("storage.test")}});
    PropertyList::writeFile(support + QStringLiteral("/SyncFolderPath.plist"), QVariantMap{{QStringLiteral("alice"), mFolder}});
    // The main account's login, and the web service the engine links and
    // unlinks the computer with.
    PropertyList::writeFile(home + QStringLiteral("/.local/share/kavora/LoginDetails.plist"),
                            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")},
                                        {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw0"))}});
    QDir().mkpath(home + QStringLiteral("/.config/kavora"));
    // Without settings from a started service, the address points to port 1 of this machine, where
    // normally nothing listens, so web calls fail at once instead of reaching a real service.
    PropertyList::writeFile(home + QStringLiteral("/.config/kavora/Kavora.plist"),
                            appSettings.isEmpty()
                                ? QVariantMap{{QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:1")}}
                                : appSettings);
    PropertyList::writeFile(mRoot.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")), syncTestPace());
    // A machine id of its own, so that the engine's message link names never
    // meet another computer's on the shared session bus.
    PropertyList::writeFile(mRoot.filePath(QStringLiteral("var/lib/kavora/MachineInfo.plist")),
                            QVariantMap{{QStringLiteral("machineId"), QUuid::createUuid().toString(QUuid::Id128)}});
    QDir().mkpath(mFolder);
}

SyncComputer::~SyncComputer()
{
    // The body runs before the members are destroyed, so the engine has stopped writing before its
    // temporary root is removed.
    kill();
}

// Reads the login details and adds one entry, since writing the entry alone would drop the names
// and passwords the constructor stored.
void SyncComputer::usePushServer(const QString &server) const
{
    const QString file = supportFile(QStringLiteral("LastSyncUserLoginDetails.plist"));
    QVariantMap details = PropertyList::readFile(file).toMap();
    details.insert(QStringLiteral("Pnsserver"), server);
    PropertyList::writeFile(file, details);
}

QString SyncComputer::engineDefaultsFile() const
{
    // start() leaves HOME as it is, so the engine's defaults lie under the tester's own home path,
    // set below the root: with root /tmp/r and home /home/tester, under
    // /tmp/r/home/tester/.config/kavora, not under alice's home.
    return mRoot.path() + QDir::homePath() + QStringLiteral("/.config/kavora/KavoraSyncDaemon.plist");
}

// Merges by key: entries given here replace those of syncTestPace, and the others keep their test
// values.
void SyncComputer::setPreferences(const QVariantMap &entries) const
{
    const QString file = mRoot.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"));
    QVariantMap preferences = PropertyList::readFile(file).toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        preferences.insert(it.key(), it.value());
    PropertyList::writeFile(file, preferences);
}

// Uses the root as the last run left it, with folder, database and logs, which is what makes a
// restart after kill() a real one.
void SyncComputer::start()
{
    mProcess = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVORA_ROOT"), mRoot.path());
    environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), QStringLiteral("alice"));
    environment.insert(QStringLiteral("KAVORA_STOVA_CONFIG"), mConfig);
    mProcess->setProcessEnvironment(environment);
    mProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    endWithTheTest(*mProcess);
    if (mOpenWhatItMakes) {
        // setChildProcessModifier replaces the modifier already there, so that one is kept and run
        // first. The umask is changed in the child alone, before the engine's program is loaded;
        // the test's own files keep their modes.
        const std::function<void()> before = mProcess->childProcessModifier();
        mProcess->setChildProcessModifier([before] {
            if (before)
                before();
            ::umask(0);
        });
    }
    mProcess->start(programOf("SYNC_E2E_ENGINE", SYNC_DAEMON_PROGRAM), {});
    // Waits for the process, not for the engine to be ready. Tests wait for a sign of its work, in
    // the trace or the folder.
    mProcess->waitForStarted();
}

// For programs with windows run beside the engine: same root, user and storage config, but no
// display is needed. Unlike in start(), HOME leads into the root, so settings kept under the home
// directory stay out of the tester's own.
QProcessEnvironment SyncComputer::desktopEnvironment() const
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("KAVORA_ROOT"), mRoot.path());
    variables.insert(QStringLiteral("KAVORA_CONSOLE_USER"), QStringLiteral("alice"));
    variables.insert(QStringLiteral("KAVORA_STOVA_CONFIG"), mConfig);
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    variables.insert(QStringLiteral("HOME"), mRoot.path() + QStringLiteral("/home/alice"));
    variables.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return variables;
}

void openToAll(const QString &folder)
{
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                         | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The iterator yields only what is inside the folder, so the folder itself is set here, before
    // the walk enters it.
    QFile::setPermissions(folder, all);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // Setting permissions follows a link and would change its target, perhaps outside the
        // folder. Directories need the execute bit to be entered and get 0777; files go without it
        // and get 0666.
        if (!entry.isSymLink())
            QFile::setPermissions(entry.filePath(), entry.isDir() ? all : (all & ~(QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
    }
}

// The engine gets SIGKILL and cannot tidy up, so its database may keep its -wal file and a
// download may stop halfway. Does nothing when no process is held, so it may be called twice.
void SyncComputer::kill()
{
    if (!mProcess)
        return;
    mProcess->kill();
    // Files may be read or damaged by the test right after this call, so the process has to be
    // gone first.
    mProcess->waitForFinished();
    mProcess.reset();
}

// SIGSTOP freezes the engine where it stands, without its notice, and SIGCONT lets it go on. The
// check for a positive id matters, as signalling 0 would hit the test's own process group. The
// leading :: picks the system call over the member kill().
void SyncComputer::holdProcess(bool held) const
{
    if (mProcess && mProcess->processId() > 0)
        ::kill(pid_t(mProcess->processId()), held ? SIGSTOP : SIGCONT);
}

qint64 SyncComputer::processId() const
{
    return isRunning() ? mProcess->processId() : 0;
}

bool SyncComputer::isRunning() const
{
    return mProcess && mProcess->state() == QProcess::Running;
}

// Gives -1 when no process was started, the time ran out or the engine crashed, so an exit code
// from 0 up means that it ended by itself.
int SyncComputer::waitForExit(int timeoutMs)
{
    if (!mProcess || !mProcess->waitForFinished(timeoutMs) || mProcess->exitStatus() != QProcess::NormalExit)
        return -1;
    return mProcess->exitCode();
}

QString SyncComputer::supportFile(const QString &name) const
{
    return mRoot.filePath(QStringLiteral("home/alice/.local/share/kavora/Sync/") + name);
}

void SyncComputer::write(const QString &relative, const QByteArray &content) const
{
    TestFiles::write(path(relative), content);
}

// Folders are entries too, with a slash at the end and no content: "Docs/" beside
// "Docs/report.txt". Comparing two trees thus also finds a missing empty folder, and a folder
// never equals an empty file of its name.
QMap<QString, QByteArray> SyncComputer::tree() const
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(mFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        const QString relative = item.mid(mFolder.size() + 1);
        if (relative.startsWith(QLatin1String(".KVSCache")))
            continue;
        if (QFileInfo(item).isDir()) {
            entries.insert(relative + QLatin1Char('/'), QByteArray());
        } else {
            QFile file(item);
            // A mark instead of empty content, so that a file that cannot be opened, or vanished
            // since it was listed, does not pass for an empty one.
            entries.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
    }
    return entries;
}

namespace {

QString logFile(const QTemporaryDir &root, const QString &name)
{
    return root.filePath(QStringLiteral("home/alice/.local/state/kavora/logs/") + name);
}

// A log not yet written reads as empty, so a test can poll for a text from the start.
QByteArray readLog(const QTemporaryDir &root, const QString &name)
{
    QFile file(logFile(root, name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString SyncComputer::traceFile() const
{
    return logFile(mRoot, QStringLiteral("KavoraSyncTrace.log"));
}

// The whole log, earlier runs included. To judge one run, take the size before start() and look
// only at what follows.
QByteArray SyncComputer::trace() const
{
    return readLog(mRoot, QStringLiteral("KavoraSyncTrace.log"));
}

QByteArray SyncComputer::interactiveTrace() const
{
    return readLog(mRoot, QStringLiteral("KavoraSyncInteractiveTrace.log"));
}

QString SyncComputer::machineId() const
{
    const QByteArray previousRoot = qgetenv("KAVORA_ROOT");
    // The lookup runs in the test's process, so the root is switched to this computer's for the
    // one call and then put back. The switch holds for the whole process, other threads included.
    qputenv("KAVORA_ROOT", mRoot.path().toUtf8());
    const QString machine = TRUtility::machineID();
    qputenv("KAVORA_ROOT", previousRoot);
    return machine;
}

namespace {

// Adds to the rows given: a path already there gets the value of this file, which recordedRows
// relies on. A missing file or one that does not open leaves them as they were.
void readRows(const QString &file, const QString &table, const QString &column, QMap<QString, QString> &rows)
{
    SqlDatabase database;
    if (!QFileInfo::exists(file) || !database.open(file))
        return;
    for (const QVariantList &row : database.query(QStringLiteral("SELECT FILEPATH, %1 FROM %2").arg(column, table)))
        rows.insert(row.value(0).toString(), row.value(1).toString());
}

} // namespace

// Keys are the paths as the engine stores them, with a slash in front: "/first.txt", where tree()
// has "first.txt". No database yet gives an empty map.
QMap<QString, QString> SyncComputer::databaseRows(const QString &table, const QString &column) const
{
    QMap<QString, QString> rows;
    readRows(supportFile(QStringLiteral("syncer/Database/syncer.tr")), table, column, rows);
    return rows;
}

QMap<QString, QString> SyncComputer::recordedRows(const QString &column) const
{
    QMap<QString, QString> rows = databaseRows(QStringLiteral("FILE_TABLE"), column);
    // Journals are named by their time stamps.
    const QDir folder(supportFile(QStringLiteral("syncer/Database")));
    // Read in order of name after the main database, so the latest word on a path wins: a value of
    // 0 in syncer.tr and 1 in a journal comes out as 1.
    for (const QString &name : folder.entryList({QStringLiteral("*.trt")}, QDir::Files, QDir::Name))
        readRows(folder.filePath(name), QStringLiteral("FILE_TABLE"), column, rows);
    return rows;
}
