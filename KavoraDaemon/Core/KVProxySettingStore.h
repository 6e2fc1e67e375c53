#pragma once
#include <QString>
#include <QVariantMap>

#include <optional>
#include <sys/types.h>

// Stores the proxy settings a desktop user's application sends over the
// command channel. The settings file lies in the daemon's own folder, which
// only root may write, and every web request and storage-tool run of every
// user reads it, so the daemon is the one that writes it: only for a peer
// that is root or an administrator of this machine (a member of "sudo" or
// "adm" as the user database says), only a dictionary that passes
// ProxySettingRules, in its stored form, atomically, mode 0600 and (when the
// daemon runs as root) owned by root. The password arrives scrambled and is
// never handed back: a peer that asks gets the settings without it and
// "ProxyPasswordStored" saying whether one is kept; a save that keeps the
// proxy's user name and sends no password keeps the stored one. Nothing of
// it is ever traced.
class KVProxySettingStore
{
public:
    static inline const QString kPasswordStoredKey = QStringLiteral("ProxyPasswordStored");

    // Why the settings were not stored; empty when they were.
    static QString save(const QVariantMap &settings, std::optional<uid_t> peer, const QString &path);
    // The stored settings for a desktop peer's own web requests, which
    // cannot read the root-only file: its stored form (no proxy when the
    // file is missing or unreadable) without the password. None for any
    // other peer, with the reason in *refusal.
    static std::optional<QVariantMap> load(std::optional<uid_t> peer, const QString &path, QString *refusal);

    // Root, or a login user of this machine (not a system account).
    static bool isDesktopPeer(std::optional<uid_t> peer);
    // Root, or a member of the administrators' groups.
    static bool isAdministrator(std::optional<uid_t> peer);
};
