#include "KavoraDaemon/OperationManager/VersionRestoreController.h"

#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"

QString VersionRestoreController::versionEntry(const QString &path, qint64 version)
{
    return KavoraRestorePaths::versionedName(path, version);
}

bool VersionRestoreController::versionRestore(const QVariantMap &message)
{
    const QString path = message.value(QStringLiteral("versionFilePath")).toString();
    bool isNumber = false;
    const qint64 version = message.value(QStringLiteral("versionSelected")).toLongLong(&isNumber);
    if (path.isEmpty() || !isNumber || version < 0) {
        sessionTrace(QStringLiteral("VersionRestoreController: the message names no file version"));
        return false;
    }
    setRestoreWithoutPaths(true);
    return initializeRestoreAtLocation(message.value(QStringLiteral("restoreLocation")).toString(),
                                       {QVariantMap{{QStringLiteral("FileName"), versionEntry(path, version)},
                                                    {QStringLiteral("FileType"), QStringLiteral("File")}}});
}

void VersionRestoreController::sendVersionMessage(const QString &operation)
{
    emit messageToApplication({{QStringLiteral("type"), QStringLiteral("versionRestore")},
                               {QStringLiteral("operation"), operation},
                               {QStringLiteral("UserName"), mUser.userName()},
                               {QStringLiteral("destination"), restoreDestination()},
                               {QStringLiteral("profile"), mProfile},
                               {QStringLiteral("data"), QString()},
                               {QStringLiteral("State"), QString()}},
                              100, QString());
}

void VersionRestoreController::operationDidStart(StovaOperationManager *manager)
{
    sendVersionMessage(QStringLiteral("versionWillStart"));
    RestoreOperationController::operationDidStart(manager);
}

void VersionRestoreController::operationDidFinishSuccessfully(StovaOperationManager *manager)
{
    sendVersionMessage(QStringLiteral("versionDidFinish"));
    RestoreOperationController::operationDidFinishSuccessfully(manager);
}

void VersionRestoreController::operationDidCancel(StovaOperationManager *manager)
{
    sendVersionMessage(QStringLiteral("VersiondidCancel"));
    RestoreOperationController::operationDidCancel(manager);
}
