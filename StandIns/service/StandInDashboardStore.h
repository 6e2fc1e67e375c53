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

} // namespace StandInDashboardStore
