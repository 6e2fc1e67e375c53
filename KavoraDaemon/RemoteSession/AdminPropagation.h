#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What an administrator ("parent") account sends the computers of its
// sub-accounts: changes of settings, schedules and backup sets, and locks
// that keep the locked settings from local change. Both forms come packed
// (Base64 of gzip of UTF-8 text). The same item lines also come from
// another account of the same owner (account-to-account propagation),
// which the administrator's locks hold back.
//
// Whom a change reaches is decided here from the sub-accounts and profiles
// that use the parent's channel on this computer (the daemon registered
// them from each profile's own sign-in); the administrator's lists only
// choose among them. Each change is taken once, by its id (newer than the
// last one taken for its setting, account and profile), and applied as
// the dashboard's own changes are (DashboardChange): a backup set naming a
// path the profile's user cannot read changes nothing.
class AdminPropagation
{
public:
    AdminPropagation() = delete;

    // A message of the parent's group: item lines ("set", "sch",
    // "bkpset_mac"), the target list ("pusers": "all" or names), and lock
    // ("lousers") and unlock ("ulusers") orders with their lock positions
    // ("key"), and an install order ("install"). subAccounts: sub-account ->
    // its profiles on this computer.
    static void parsePropagationDataForAdminAcc(const QString &packed, const QString &parent,
                                                const QHash<QString, QStringList> &subAccounts);
    // The parent's complete data ("<Admin><User id>...") for one
    // sub-account and profile. With skip set the ids are recorded and the
    // locks written, but no setting, schedule or backup set is applied (the
    // notice switch and the cleanup options are, and so is an install
    // order).
    static void parseTotalAdminPropagationData(const QString &packed, const QString &parent, const QString &user,
                                               const QString &profile, bool skip);
    // Item lines another account propagated to the account, for its live
    // profiles.
    static void parsePropagationData(const QString &lines, const QString &user, const QStringList &profiles);
    // The account's complete propagated data (its "_prop_serv" channel)
    // for one profile. On the profile's first contact with the account's
    // propagation every id is recorded and nothing is applied; afterwards
    // its settings, schedule and backup-set lines are taken, in that order,
    // and its other lines are left.
    static void parseTotalPropagationData(const QString &lines, const QString &user, const QString &profile);

private:
    // The parent's install order ("id"), carried out once per id: the
    // monitor of the profile is asked for its update check, which installs
    // only a signed, newer release. pulled: the order came with the
    // parent's data for the profile.
    static void remoteInstallFromAdmin(const QVariantMap &item, const QString &parent, const QString &user, const QString &profile,
                                       bool pulled = false);
};
