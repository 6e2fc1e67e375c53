/*
 * Recognises a network failure by searching the tool's error text for three fixed, case-sensitive
 * phrases; text without them, an empty one included, gives false.
 */
#include "CommonSources/AppModels/StorageToolFailure.h"

#include <QStringList>

#include <algorithm>

bool StorageToolFailure::isNetworkFailure(const QString &error)
{
    static const QStringList texts = {QStringLiteral("Network is unreachable"), QStringLiteral("The request timed out"),
                                      QStringLiteral("Could not connect to the server")};
    return std::any_of(texts.cbegin(), texts.cend(), [&error](const QString &text) { return error.contains(text); });
}
