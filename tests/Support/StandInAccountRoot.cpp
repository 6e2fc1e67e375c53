#include "tests/Support/StandInAccountRoot.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QVariantMap>

StandInAccountRoot::StandInAccountRoot()
{
    const QByteArray storageRoot = storage().toUtf8();
    // Both server names lead to one storage folder, so data stored through either is found through
    // the other.
    mRoot.writeFile(QStringLiteral("etc/kavora/standins.json"),
                    R"({"servers": {"storage.test": {"root": ")" + storageRoot + R"(", "ports": [443, 4437]},
                                    "10.9.9.9": {"root": ")" + storageRoot + R"(", "ports": [443, 4437]}},
                        "accounts": {"alice": {"password": "pw1", "server": "storage.test"}}})");
    QDir().mkpath(storage());
    setRetryWaitSeconds(0);
}

QString StandInAccountRoot::stovaPath()
{
    return builtProgram(QStringLiteral("StandIns/stova/stova"));
}

// Takes effect for code that reads the file after this call. The value is the text "1" or "0", not
// a boolean.
void StandInAccountRoot::setRetainWorkFiles(bool retain) const
{
    QDir().mkpath(mRoot.filePath(QStringLiteral("var/lib/kavora")));
    PropertyList::writeFile(mRoot.filePath(QStringLiteral("var/lib/kavora/RetainDetails.plist")),
                            QVariantMap{{QStringLiteral("ShouldRetainCoreOperationFiles"),
                                         retain ? QStringLiteral("1") : QStringLiteral("0")}});
}

// The constructor calls this with 0; a test that needs a real wait calls it again with its own
// number, stored as an integer.
void StandInAccountRoot::setRetryWaitSeconds(int seconds) const
{
    QDir().mkpath(mRoot.filePath(QStringLiteral("var/lib/kavora")));
    PropertyList::writeFile(mRoot.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")),
                            QVariantMap{{QStringLiteral("EngineRetryWaitSeconds"), seconds}});
}
