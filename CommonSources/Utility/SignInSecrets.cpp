/*
 * Deletes fixed groups of keys from a sign-in map in place and reports whether one was present.
 */
#include "CommonSources/Utility/SignInSecrets.h"

namespace {

bool removeKeys(QVariantMap &details, std::initializer_list<const char *> keys)
{
    bool removed = false;
    // The removal stands before the "||" so that short-circuiting cannot skip the keys after the
    // first hit.
    for (const char *key : keys)
        removed = details.remove(QLatin1String(key)) > 0 || removed;
    return removed;
}

} // namespace

bool SignInSecrets::removePasswords(QVariantMap &details)
{
    return removeKeys(details, {"Password", "KavoraPassword", "mappedpassword", "EPassword"});
}

bool SignInSecrets::removePrivateKey(QVariantMap &details)
{
    return removeKeys(details, {"pvtkey", "encpvtkey"});
}
