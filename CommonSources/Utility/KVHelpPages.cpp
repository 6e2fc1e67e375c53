/*
 * Looks a topic up in a fixed table and puts the help folder's path before the page it finds.
 */
#include "CommonSources/Utility/KVHelpPages.h"

#include <QHash>

QString KVHelpPages::path(const QString &topic)
{
    // Built on the first call and kept; keys match exactly, so "restore" finds nothing where
    // "Restore" does.
    static const QHash<QString, QString> pages = {
        {QStringLiteral("Backup"), QStringLiteral("backup")},
        {QStringLiteral("Restore"), QStringLiteral("restore.htm")},
        {QStringLiteral("Scheduler"), QStringLiteral("scheduler.htm")},
        {QStringLiteral("Devar Ereze"), QStringLiteral("sync.htm")},
        {QStringLiteral("Settings"), QStringLiteral("settings")},
        {QStringLiteral("Logs"), QStringLiteral("log.htm")},
        {QStringLiteral("Local Backup"), QStringLiteral("local_backup.htm")},
        {QStringLiteral("Two-step verification"), QStringLiteral("two_step_verification")},
        {QStringLiteral("Monitor"), QStringLiteral("default.htm")},
        {QStringLiteral("Sign in"), QStringLiteral("sign_in")},
        {QStringLiteral("Single sign-on"), QStringLiteral("single_sign_on")},
        {QStringLiteral("Encryption key"), QStringLiteral("encryption")},
    };
    const QString page = pages.value(topic);
    // Without this test an unknown topic would come back as the bare folder "/help/Linux/" instead
    // of an empty text.
    return page.isEmpty() ? QString() : QStringLiteral("/help/Linux/") + page;
}
