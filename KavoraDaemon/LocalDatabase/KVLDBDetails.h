#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The local-database details list of an account ("LDBDetailsFilePath"): a
// root-owned property list of flags and values that the backup drivers, the
// scheduler, the listing-database job and the server listing share ("User
// Name", "Password" scrambled, "WebDAVServer", "Server IP", "Account
// Type", "Login Date", the listing-recalculation flags ...). Only the
// binding of a backup (setLDBDetailsPList) creates a list; any other write
// to an account without one changes nothing.
class KVLDBDetails
{
public:
    KVLDBDetails() = delete;

    static QString path(const QString &user);
    static bool exists(const QString &user);
    // The key's value, invalid when the list or the key is missing.
    static QVariant ldbDetailForKey(const QString &user, const QString &key);
    // Sets the keys and removes the others named, in one write of the whole
    // list. False when there is no list or it cannot be written.
    static bool setLDBDetails(const QString &user, const QVariantMap &changes, const QStringList &removed = {});
    // Sets the keys, making the list (root's alone: it holds the account's
    // scrambled password) when there is none.
    static bool setLDBDetailsPList(const QString &user, const QVariantMap &changes);
    // Merges the changes into the property list at file and takes the keys
    // named out, making its folder and the list (readable and writable by
    // its owner only) when there is none; a list that holds all that already
    // is not written again. Each backup's binding writes its details so.
    static bool mergeIntoOwnersList(const QString &file, const QVariantMap &changes, const QStringList &removed = {});
    // A value the list keeps as a boolean or as the text "YES".
    static bool isYes(const QVariant &value);
    // "%Y/%m/%d %H:%M:%S" of now, the form of "Login Date".
    static QString loginDateNow();
};
