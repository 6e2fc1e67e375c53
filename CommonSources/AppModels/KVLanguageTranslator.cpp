/*
 * Routes Qt's tr() lookups to the application's own language table, by source text alone: context,
 * disambiguation and plural count are ignored.
 */
#include "CommonSources/AppModels/KVLanguageTranslator.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCoreApplication>

QString KVLanguageTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    if (!sourceText)
        return QString();
    return TRLocalizedStringResource::translation(QString::fromUtf8(sourceText));
}

void KVLanguageTranslator::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    // The translator is the application's child, so a second call finds it and adds none.
    if (!application || application->findChild<KVLanguageTranslator *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    QCoreApplication::installTranslator(new KVLanguageTranslator(application));
}
