#pragma once
#include <QJsonObject>
#include <QMap>
#include <QString>

// What a dashboard user changes for a computer ("settings", "scheduler",
// "defaultbackupset", "localbackupset"): kept in the dashboard's store
// under "changes" (user, profile, channeltype, content, time, in order) and
// sent to the computer's live channel as the frame of that channel type.
// The computer's answer, the record as it then stands, arrives as a row of
// the store table of the same kind ("tables" of the computer).
namespace StandInDashboardStore {

// Records the change of the form (user, profile, channeltype, content as
// JSON) and gives the form of the frame to send; an empty map when the
// channel type is not a change of a computer's configuration.
QMap<QString, QString> recordChange(QJsonObject &store, const QMap<QString, QString> &form, qint64 now);

// A row a computer wrote, put into the store by hand (user, profile, mid,
// table, content as a JSON object): what another computer of the account
// left there. False when the form names no table or no object.
bool recordRow(QJsonObject &store, const QMap<QString, QString> &form);

// The "all" read of a computer's tables: {"type": "data", "content":
// {"settings": [last row], "scheduler": [the last row of each backup
// set], "backupset": [{"bkpsetname", "bkpcontent": [{"path", "chk"}]} of
// the last size row of each of the computer's sets, and propagated rows as
// they are], "config": [rows, after those of the older "archivecleanup"
// table]}}, or the "db record not found" reply of a computer that wrote
// none.
QJsonValue allTables(const QJsonObject &computer);

} // namespace StandInDashboardStore
