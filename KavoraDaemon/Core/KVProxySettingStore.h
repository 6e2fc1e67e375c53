#pragma once
#include <QString>
#include <QVariantMap>

#include <optional>
#include <sys/types.h>

// Stores the proxy settings a desktop user's application sends over the
// command channel. The settings file lies in the daemon's own folder, which
// only root may write, and every web request and storage-tool run of every
// user reads it, so the daemon is the one that writes it: only for a peer
// that is root or a login user of this machine, only a dictionary that
// passes ProxySettingRules, in its stored form, atomically, mode 0600 and
// (when the daemon runs as root) owned by root. The password arrives and
// stays scrambled; nothing of it is ever traced.
class KVProxySettingStore
{
public:
    // Why the settings were not stored; empty when they were.
    static QString save(const QVariantMap &settings, std::optional<uid_t> peer, const QString &path);
    // The stored settings for a desktop peer's own web requests, which
    // cannot read the root-only file: its stored form (no proxy when the
    // file is missing or unreadable), the password still scrambled. None
    // for any other peer, with the reason in *refusal.
    static std::optional<QVariantMap> load(std::optional<uid_t> peer, const QString &path, QString *refusal);

    // Root, or a login user of this machine (not a system account).
    static bool isDesktopPeer(std::optional<uid_t> peer);
};
