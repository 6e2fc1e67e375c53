#include "KavoraMonitor/Shell/KVMonitorSignIn.h"

#include "Platform/FolderWriteWatch.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString accountOf(const QVariantMap &details)
{
    return details.value(QStringLiteral("KavoraUsername")).toString();
}

} // namespace

KVMonitorSignIn::KVMonitorSignIn(const QString &home, QObject *parent)
    : QObject(parent), mHome(home),
      mDetailsPath(QDir::cleanPath(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})))
{
    mLook.setInterval(kLookIntervalMs);
    connect(&mLook, &QTimer::timeout, this, &KVMonitorSignIn::look);
}

KVMonitorSignIn::~KVMonitorSignIn() = default;

KVMonitorSignIn::State KVMonitorSignIn::readSignIn(const QString &home)
{
    State state;
    state.details = PropertyList::readFile(QDir::cleanPath(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}))).toMap();
    const QString account = accountOf(state.details);
    if (account.isEmpty())
        return {};
    state.signedOut = QFile::exists(QDir::cleanPath(TRLocalizedPath(QStringLiteral("DisconnectFilePath"), {home, account})));
    return state;
}

void KVMonitorSignIn::start()
{
    mFileState = readSignIn(mHome);
    mDetails = mFileState.details;
    mAccount = accountOf(mDetails);
    mSignedOut = mFileState.signedOut;
    watchDetailsFile();
    mLook.start();
}

// The folder of the details is made at the first sign-in: until then the
// slow look alone follows it, and the watch is tried again at each look.
void KVMonitorSignIn::watchDetailsFile()
{
    if (mWatch && mWatch->isWatching())
        return;
    const QFileInfo file(mDetailsPath);
    if (!file.dir().exists())
        return;
    mWatch = std::make_unique<FolderWriteWatch>(file.path(), file.fileName(), [this] { look(); });
    if (!mWatch->isWatching())
        mWatch.reset();
}

void KVMonitorSignIn::look()
{
    watchDetailsFile();
    const State now = readSignIn(mHome);
    if (now == mFileState)
        return;
    mFileState = now;
    publish(now);
}

void KVMonitorSignIn::signedInNoticed()
{
    mFileState = readSignIn(mHome);
    publish(mFileState);
}

void KVMonitorSignIn::signedOutNoticed()
{
    publish({mDetails, true});
}

// Details change with each sign-in (a new password, "Remember me"): only a
// change of account, or of being signed out, is told; the newest details
// are kept either way.
void KVMonitorSignIn::publish(const State &state)
{
    const QString account = accountOf(state.details);
    const bool changed = account != mAccount || state.signedOut != mSignedOut;
    mDetails = state.details;
    mAccount = account;
    mSignedOut = state.signedOut;
    if (changed)
        emit signInChanged(mDetails, mSignedOut);
}
