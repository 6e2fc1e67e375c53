// What an administrator's console sends the daemon: the complete data of
// its sub-accounts, an XML document read into settings per user and
// backup set.
#include "KavoraDaemon/RemoteSettings/adminConsoleDataParseOperation.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const adminConsoleDataParseOperation parsed(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    // A backup set of the other platform's kind is never taken for one of
    // this computer's, however the document is written.
    for (const QVariant &user : parsed.parsedDict()) {
        for (const char *set : {"DefaultBackupSet", "LocalBackupSet"}) {
            if (user.toMap().value(QLatin1String(set)).toMap().value(QStringLiteral("type")) == QLatin1String("bkpset"))
                std::abort();
        }
    }
    return 0;
}
