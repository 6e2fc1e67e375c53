#pragma once
#include <QString>
#include <QVariantMap>

// What one message of the push service asks of the cycle, read from its
// ids (under "id", "Id" or "ID"), its path (form-encoded) and whether it
// names an account ("UID" or "TOPIC"). The reading touches nothing; the
// cycle carries it out on the push thread.
struct SyncPushNotice
{
    // The channel's own keep-alive echo (id 1): nothing else is read.
    bool keepAlive = false;
    // This computer was unlinked (1203 with the computer's id as its path).
    bool unlinked = false;
    // The account's quota changed (1205), its password was changed on the
    // web (1202), the account was cancelled (1201).
    bool recalculateQuota = false;
    bool passwordChanged = false;
    bool accountCancelled = false;
    // A listing is wanted (and the periodic listing starts over), with what
    // the monitor shows meanwhile (empty: nothing).
    bool listing = false;
    QString toolTip;

    // rebuilding: the account's record is being built again, which takes
    // no notice of other computers' changes.
    static SyncPushNotice read(const QVariantMap &message, const QString &machineId, bool rebuilding);
    // A notice's path comes form-encoded: "+" stands for a blank and escapes
    // are UTF-8. A broken escape makes the whole text nothing, so that a
    // garbled path is never taken for another one.
    static QString URLDecode(const QString &text);
    // Whether any of the keys a message's id may come under holds this id.
    static bool hasId(const QVariantMap &message, int id);
    // This computer's own notice of its upload (1001 from the computer's
    // own name): the listing it asks for finds this computer's files.
    static bool isOwnUpload(const QVariantMap &message, const QString &machineName);
};
