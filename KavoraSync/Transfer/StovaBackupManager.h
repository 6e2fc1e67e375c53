#pragma once
#include "CommonSources/StovaLib/StovaBackupManager.h"
#include "KavoraSync/Transfer/User.h"

using kavora::stova::StovaBackupRestoreHandlerProtocol;

// The sync engine's side of a two-engine transfer: the sync user's options
// and remote (SyncToolInvocation), the operation folders "syncUp" and
// "syncDown", and the engine's daemon trace.
class SyncTransferSide : public kavora::stova::StovaTransferSide
{
public:
    kavora::sync::User &user() { return mUser; }
    QStringList accountArguments() const override;
    QString remoteSpec(const QString &path) const override;
    QString operationKind(bool restore) const override;
    void trace(const QString &line, bool flush) const override;
    // Another program's transfers (the versions tool's folder restores) take
    // an operation folder of their own, so that the sync engine's running
    // download never shares its lists.
    void setOperationName(const QString &name) { mOperationName = name; }

private:
    kavora::sync::User mUser;
    QString mOperationName;
};

// The sync cycle's upload or download manager: the shared two-engine
// manager on the sync folder, with its own sync user record.
class StovaBackupManager : private SyncTransferSide, public kavora::stova::StovaBackupManager
{
public:
    explicit StovaBackupManager(bool restore) : kavora::stova::StovaBackupManager(restore, side()) {}
    kavora::sync::User &userInfo() { return user(); }
    // The account the next runs use, whole (its server, key and options).
    void setuserInfo(const kavora::sync::User &account) { user() = account; }
    using SyncTransferSide::setOperationName;

private:
    const kavora::stova::StovaTransferSide &side() const { return *this; }
};
