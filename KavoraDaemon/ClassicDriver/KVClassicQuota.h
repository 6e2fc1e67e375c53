#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The quota check of a classic run of a personal account: before an engine
// starts on a list, the client measures what the list would send, and a
// list that does not fit into the quota left is cut to the files that do,
// in list order. Quota figures are mebibytes.
namespace KVClassicQuota {

constexpr double kMebibytesPerByte = 9.5367431640625e-7;

enum class Fit { Fits, UsesUp, Trim };

// Takes a measured list of measuredMebibytes from the quota left: it fits
// below the rounded quota left, uses it up at exactly that, or must be
// trimmed (the quota left is then untouched, for the trimming to spend).
Fit take(double measuredMebibytes, double *quotaLeft);

// The files of a trimmed list, in its order: every file the client does not
// ask for whole (a changed file's earlier version already holds its quota,
// a file in sync costs none), and the new files it asks for that still fit,
// each taking its whole mebibytes from the quota left. A new file whose
// size cannot be read is left out.
QStringList trim(const QStringList &listed, const QStringList &requests,
                 const std::function<std::optional<qint64>(const QString &)> &sizeOf, double *quotaLeft);

} // namespace KVClassicQuota
