// The console user, the profiles (login users) and their logout and login
// states.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"

#include "Platform/AtomicFile.h"
#include "Platform/ConsoleSession.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

using namespace DaemonTrace;

namespace {

// Follows who sits at the console and acts when that user leaves or comes back. The watcher's
// signal passes through MyNotificationProc, which stores the name in mConsoleUserName and starts
// the work of a user change. A property list holds one entry per profile with login, logout and
// backup flags; each change reads the whole list, edits one entry and writes it back.
// profileSwitchHandler drives those flags: it makes sure an entry exists, has the session checked,
// then reads the list again and ends the daemon, signals a classic run or updates the pause state.
const QString kUserName = QStringLiteral("UserName");
const QString kLoginState = QStringLiteral("LoginState");
const QString kLogoutState = QStringLiteral("LogoutState");
const QString kBackupProgressState = QStringLiteral("BackupProgressState");

// Names that stand for no person at the console: the empty name, a single space, the login window
// and system accounts.
bool isPlaceholderUser(const QString &name)
{
    static const QStringList placeholders = {ConsoleSession::kLoginWindow, QStringLiteral("nobody"),
                                             QStringLiteral("root"), QStringLiteral("daemon"),
                                             QStringLiteral(" ")};
    return name.isEmpty() || placeholders.contains(name);
}

// All flags start false, meaning that no logout has been seen yet.
// checkIfApplicationIsRunningForProfile records a logout only from this state.
QVariantMap newLogoutEntry(const QString &profile)
{
    return {{kUserName, profile}, {kLoginState, false}, {kLogoutState, false}, {kBackupProgressState, false}};
}

// simplified() folds the line breaks and indents of the XML into single spaces, so that an entry
// takes one trace line.
QString describePropertyList(const QVariant &value)
{
    return QString::fromUtf8(PropertyList::toXml(value)).simplified();
}

} // namespace

// ---- the console user

QString KavoraDaemonController::getConsoleUserName() const
{
    const QString console = ConsoleSession::consoleUserName();
    // A name without a home folder is passed over as well; the last known console user then stands
    // in.
    if (!isPlaceholderUser(console) && !homeOf(console).isEmpty())
        return console;
    return ConsoleSession::lastConsoleUserName();
}

bool KavoraDaemonController::isConsoleUserNameNIL() const
{
    // Narrower than isPlaceholderUser: "root" at the console counts as a user here.
    const QString console = ConsoleSession::consoleUserName();
    return console.isEmpty() || console == ConsoleSession::kLoginWindow;
}

QString KavoraDaemonController::profileNameForConsole() const
{
    const QString console = ConsoleSession::consoleUserName();
    // Only an empty name falls back to the last user. The login window's name is returned as it
    // is, so profileSwitchHandler sees it differ from a stored user name.
    return console.isEmpty() ? ConsoleSession::lastConsoleUserName() : console;
}

QString KavoraDaemonController::consoleUserNameformultipleprofileName() const
{
    // The stored user may have left the screen while the session goes on, as after a user switch.
    // An empty result means that the session is gone, and the session check then takes it as a
    // logout.
    const QString console = mConsoleUserName.get();
    return ConsoleSession::sessionUserNames().contains(console) ? console : QString();
}

void KavoraDaemonController::setPresentConsoleUserName(const QString &name)
{
    mConsoleUserName.set(name);
}

QString KavoraDaemonController::presentConsoleUser() const
{
    return mConsoleUserName.get();
}

QString KavoraDaemonController::currentUserName() const
{
    // The stored name, not a fresh look at the console: it can still name a user who has since
    // left it.
    return mConsoleUserName.get();
}

QString KavoraDaemonController::getLastLoggedInProfileName() const
{
    const QString path = QDir::cleanPath(TRLocalizedString(QStringLiteral("LastLoggedInProfileName")));
    const QString text = KVStringExtensions::loadStringFromFile(path);
    // Only a null string counts as a missing file; an empty text goes on and gives an empty name.
    if (text.isNull()) {
        TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("LastLoggedInProfileName.TXT not found"), true);
        return QString(QLatin1String(""));
    }
    // The last line is the latest user: "a\nb" gives "b". Without a line break lastIndexOf gives
    // -1, so mid(0) returns the whole text. A line break at the end would give an empty name,
    // which is why the writer adds none.
    return text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
}

void KavoraDaemonController::writeCurrentLoggedInProfileName(const QString &profile)
{
    static const QStringList notUsers = {QStringLiteral("loginwindow"), QStringLiteral("nobody"), QStringLiteral("root"),
                                         QStringLiteral("daemon"), QStringLiteral(" ")};
    const QString name = profile.isEmpty() || notUsers.contains(profile) ? TRUtility::lastConsoleUserName() : profile;
    // The fallback name can itself be empty or a placeholder, so it is checked again before it
    // reaches the file.
    if (name.isEmpty() || notUsers.contains(name) || !TRUtility::isPlainName(name))
        return;
    TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral("LastLoggedInProfileName: %1").arg(name), true);
    const QString path = QDir::cleanPath(TRLocalizedString(QStringLiteral("LastLoggedInProfileName")));
    QStringList names = KVStringExtensions::loadStringFromFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // On an empty list the index is -1 and value() gives an empty string, which never equals the
    // name checked above.
    if (names.value(names.size() - 1) == name)
        return;
    // The reader takes the last line: a name signing in again moves there.
    names.removeAll(name);
    // With a, b, c on file, a new sign-in of a leaves b, c, a: each name stays in the list once.
    names.append(name);
    QString error;
    if (!AtomicFile::write(path, names.join(QLatin1Char('\n')).toUtf8(), &error)) {
        daemonTrace(QStringLiteral("The list of the signed-in login users could not be written: %1").arg(error));
        return;
    }
    // Mode 0644: root writes the list, other accounts can only read it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// Root-written and read by every login user's programs: 0644, not the
// world-writable mode the folder once had; the root folder keeps its own mode.
void KavoraDaemonController::writeUserHomePath(const QString &path)
{
    const QString file = applicationFilePathRoot() + QStringLiteral("/userhomePath.txt");
    if (KVStringExtensions::saveToFile(path, file))
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

QString KavoraDaemonController::userHomeDirectory() const
{
    return KVStringExtensions::loadStringFromFile(applicationFilePathRoot() + QStringLiteral("/userhomePath.txt"));
}

QVariantMap KavoraDaemonController::getActiveUserDetails() const
{
    // Content that is not a dictionary comes back as an empty map, so callers see missing keys
    // rather than an error.
    return PropertyList::readFile(pathForApplicationFile(34)).toMap();
}

// ---- the console-user watcher

void KavoraDaemonController::ConsoleUserDetector()
{
    // Runs on the watcher thread: the watcher lives there and reports there.
    auto *watcher = new ConsoleSession;
    // A direct connection runs the handler at once on the thread that emits the signal, without
    // waiting for an event loop to deliver it.
    connect(watcher, &ConsoleSession::consoleUserChanged, watcher,
            [this](const QString &user) { MyNotificationProc(user); }, Qt::DirectConnection);
    // Stored before the watcher starts, so a first report of the same user is dropped as no
    // change.
    mConsoleUserName.set(ConsoleSession::consoleUserName());
    watcher->start();
    mConsoleUserWatcher = watcher;
}

void KavoraDaemonController::MyNotificationProc(const QString &consoleUser)
{
    // The stored name survives the login window. After a logout it still tells
    // profileSwitchHandler whose entry to update.
    if (consoleUser.isEmpty() || consoleUser == ConsoleSession::kLoginWindow)
        return;
    if (mConsoleUserName.get() == consoleUser)
        return;
    setPresentConsoleUserName(consoleUser);
    didConsoleUserChanged(consoleUser);
}

void KavoraDaemonController::didConsoleUserChanged(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(" ") || name == ConsoleSession::kLoginWindow)
        return;
    // The map goes from home folder to profile name. A name already listed under some home is not
    // added again, and one without a home is left out.
    mHomeDirProfile.update([&](QHash<QString, QString> &profiles) {
        const QString home = homeOf(name);
        if (!home.isEmpty() && !profiles.values().contains(name))
            profiles.insert(home, name);
    });
    if (mIsRunning() && !mISCDPBackupRunning) {
        UserDS *registry = UserDS::userDsObject();
        registry->sendData({{QStringLiteral("type"), QStringLiteral("ScheduledBackupStatus")},
                            {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QStringLiteral("Start")}}}},
                           4, QString());
        registry->sendData({{QStringLiteral("type"), QStringLiteral("SetToolTip")},
                            {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"),
                                                                  QStringLiteral("Scheduled Backup is in progress.")}}}},
                           2, QString());
    }
    // The path follows getConsoleUserName, not the name passed in, so it can be the last user's
    // home if the console has changed again meanwhile.
    writeUserHomePath(homeOf(getConsoleUserName()));
}

// ---- logout and login states of the profiles

QVariantList KavoraDaemonController::readLogoutStates() const
{
    return PropertyList::readFile(applicationFilePathLogoutState()).toList();
}

bool KavoraDaemonController::writeLogoutStates(const QVariantList &states)
{
    return PropertyList::writeFile(applicationFilePathLogoutState(), states);
}

int KavoraDaemonController::indexOfProfile(const QVariantList &states, const QString &profile)
{
    // Returns the first match, or -1. An empty profile would match an entry that carries no name.
    for (int i = 0; i < states.size(); ++i) {
        if (states.at(i).toMap().value(kUserName).toString() == profile)
            return i;
    }
    return -1;
}

void KavoraDaemonController::createUserLogoutStatePlist()
{
    const QString profile = mConsoleUserName.get();
    QVariantList states = readLogoutStates();
    // An entry already there is left alone: a fresh one would wipe a logout or a running backup
    // noted in it.
    if (indexOfProfile(states, profile) >= 0)
        return;
    states.append(newLogoutEntry(profile));
    writeLogoutStates(states);
}

void KavoraDaemonController::setBackupProgressState(const QString &profile, bool inProgress)
{
    QVariantList states = readLogoutStates();
    int index = indexOfProfile(states, profile);
    if (index < 0) {
        // Clearing the flag of an unknown profile needs no entry, and placeholders never get one
        // here.
        if (!inProgress || isPlaceholderUser(profile))
            return;
        states.append(newLogoutEntry(profile));
        index = int(states.size()) - 1;
    }
    QVariantMap entry = states.at(index).toMap();
    entry.insert(kBackupProgressState, inProgress);
    // toMap() gave a copy, so the changed entry has to go back into the list before it is written.
    states[index] = entry;
    if (!writeLogoutStates(states))
        daemonTrace(QStringLiteral("The logout-state list cannot be written: %1").arg(applicationFilePathLogoutState()));
}

bool KavoraDaemonController::isKavoraApplictionRunning() const
{
    return TRUtility::getBSDProcessList().contains(TRLocalizedString(QStringLiteral("ApplicationFullName")));
}

// A profile counts as logged in while it has a login session (there is no
// desktop-shell process that stands for a session on every Linux desktop).
void KavoraDaemonController::checkIfApplicationIsRunningForProfile(const QString &profile)
{
    // The entry edited is the stored console user's; the profile passed in only decides whether a
    // session exists.
    const QString console = mConsoleUserName.get();
    QVariantList states = readLogoutStates();
    const int index = indexOfProfile(states, console);
    QVariantMap entry = index >= 0 ? states.at(index).toMap() : QVariantMap();
    const bool loggedOut = entry.value(kLogoutState).toBool();
    const bool loggedIn = entry.value(kLoginState).toBool();
    if (profile.isEmpty() || !ConsoleSession::hasSession(profile)) {
        daemonTrace(QStringLiteral("Application not running for profileName: %1|mConsoleUserName: %2").arg(profile, console));
        // A logout is noted once, from both flags false. If the login flag is set, a return still
        // waits for profileSwitchHandler and must not be overwritten.
        if (index >= 0 && !loggedOut && !loggedIn) {
            entry.insert(kLogoutState, true);
            entry.insert(kLoginState, false);
            states[index] = entry;
        }
        writeLogoutStates(states);
        return;
    }
    // A return counts only after a noted logout. Logout and login flags thus go from false, false
    // to true, false, then to false, true, and profileSwitchHandler sets them back to false,
    // false.
    if (index >= 0 && loggedOut && !loggedIn) {
        entry.insert(kLogoutState, false);
        entry.insert(kLoginState, true);
        states[index] = entry;
        daemonTrace(QStringLiteral("Application running for profileName: %1 and updated logout - login states: %2")
                        .arg(profile, describePropertyList(entry)));
        writeLogoutStates(states);
    }
}

void KavoraDaemonController::profileSwitchHandler()
{
    try {
        daemonTrace(QStringLiteral("Profile switch found"));
        // Must come before the session check, which changes flags only in an entry that exists.
        createUserLogoutStatePlist();
        const QString console = mConsoleUserName.get();
        // If someone else holds the console, the stored user is passed on only while a session of
        // theirs remains, so switching users does not count as a logout.
        const QString profile = profileNameForConsole() == console ? console : consoleUserNameformultipleprofileName();
        checkIfApplicationIsRunningForProfile(profile);

        // Read again, because the check above may just have rewritten the flags.
        QVariantList states = readLogoutStates();
        const int index = indexOfProfile(states, console);
        QVariantMap entry = index >= 0 ? states.at(index).toMap() : QVariantMap();
        const bool loggedOut = entry.value(kLogoutState).toBool();
        const bool loggedIn = entry.value(kLoginState).toBool();
        const bool backupRunning = entry.value(kBackupProgressState).toBool();
        const bool classicRun = mIsBackupRunning() && !isRestore;
        // Logout false and login true means that the user came back. Both flags are cleared first,
        // so that the next call does not act on the same return.
        if (index >= 0 && !loggedOut && loggedIn) {
            entry.insert(kLogoutState, false);
            entry.insert(kLoginState, false);
            // The daemon is about to end, so the session path and account of the running backup
            // are kept in the entry.
            if (backupRunning && !classicRun) {
                entry.insert(QStringLiteral("Session"), mSessionFilePath.get());
                entry.insert(QStringLiteral("KavoraUser"), gKavoraUserName());
            }
            states[index] = entry;
            daemonTrace(QStringLiteral("theuserLogoffDictEditted YES: %1").arg(describePropertyList(entry)));
            const bool written = writeLogoutStates(states);
            if (written && classicRun) {
                // Ending the daemon would kill the classic run's engines
                // and lose the run: it goes on for the user who came back.
                daemonTrace(QStringLiteral("checkForShowProgress: Backup in progress and user logged in again"));
                emit classicRunOwnerReturned(console);
            } else if (written) {
                daemonTrace(QStringLiteral("[LMode]: Statement 9: %1").arg(describePropertyList(states)));
                // Reached only once the cleared flags are written. Ending with the old ones on
                // file could make the next start find the same return and end again.
                terminateDaemon(0);
            }
        } else if (loggedOut && !loggedIn && backupRunning) {
            daemonTrace(QStringLiteral("checkForShowProgress: Backup in progress and user logged out"));
            daemonTrace(QStringLiteral("[LMode]: Statement 8: %1").arg(describePropertyList(entry)));
            // The logout flag stays set until the user returns, so each call until then comes
            // through here again while the backup flag is set.
            updateSchedularPauseState();
            if (classicRun)
                emit classicRunOwnerLoggedOut(console);
        }
    } catch (const std::exception &error) {
        daemonTrace(QStringLiteral("[LMode]: Statement 2"));
        daemonTrace(QStringLiteral("checforShowProgress  Exception rasied %1").arg(QString::fromUtf8(error.what())));
        terminateDaemon(0);
    }
}
