/*
 * Fills the caller's words into one translated sentence, looked up at each call so that it follows
 * the installed translator.
 */
#include "Kavora/Backup/RunRequestNotSent.h"

#include <QCoreApplication>

QString runRequestNotSentMessage(const QString &what)
{
    return QCoreApplication::translate("RunRequestNotSent", "%1: the backup service cannot be reached, or the account's sign-in "
                                                            "details are missing. Sign in again and retry.")
        .arg(what);
}
