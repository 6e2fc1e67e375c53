/*
 * Finds, applies and stores the monitor's language. A stored notice does not change the texts on
 * show: it only writes the defaults, and applyStoredLanguage has to run for a new choice to take
 * effect. Since the shared file is asked first, the stored notice decides only when that file
 * names no language.
 */
#include "KavoraMonitor/Shell/KVMonitorLanguage.h"

#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "Platform/ProcessTable.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDefaults.h"

#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kLanguagesKey = QStringLiteral("AppleLanguages");

// The list is in order of preference: {"de", "en"} gives "de". A missing value, an empty list or a
// value that is no list gives an empty string, which callers take as "not set".
QString firstOf(const QVariant &list)
{
    return list.toList().value(0).toString();
}

} // namespace

namespace KVMonitorLanguage {

QString storedLanguage(const QString &home)
{
    const QString shared = TRLocalizedPath(QStringLiteral("ApplicationPrefLangFilePath"), {home});
    QString code = firstOf(PropertyList::readFile(shared).toMap().value(kLanguagesKey));
    if (code.isEmpty())
        code = firstOf(UserDefaults::standardUserDefaults()->value(kLanguagesKey));
    return code.isEmpty() ? QStringLiteral("en") : code;
}

void applyStoredLanguage(const QString &home)
{
    const QString code = storedLanguage(home);
    TRLocalizedStringResource::setLanguage(code);
    KVMonitorTrace::log(QStringLiteral("Monitor language: %1").arg(code));
}

bool storeNoticedLanguage(const QVariantMap &notice, const QString &account)
{
    // The empty account is refused by itself, because a notice without "userName" would otherwise
    // match it when nobody is signed in.
    if (account.isEmpty() || notice.value(QStringLiteral("userName")).toString() != account) {
        KVMonitorTrace::log(QStringLiteral("changeLanguage for another account ignored"));
        return false;
    }
    const QString code = notice.value(QStringLiteral("language")).toString();
    QString failure;
    if (!UserDefaults::standardUserDefaults()->setValue(kLanguagesKey, TRLocalizedStringResource::languageOrder(code), &failure)) {
        KVMonitorTrace::log(QStringLiteral("changeLanguage not kept: %1").arg(failure));
        return false;
    }
    return true;
}

bool isApplicationRunning()
{
    // The configured name may hold a path, while the process lookup goes by the bare file name.
    // The uid keeps another user's running application from counting.
    const QString name = QFileInfo(TRLocalizedString(QStringLiteral("ApplicationExecName"))).fileName();
    return !ProcessTable::findByExecutableName(name, ::getuid()).isEmpty();
}

} // namespace KVMonitorLanguage
