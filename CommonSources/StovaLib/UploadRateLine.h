#pragma once
#include <QString>

#include <optional>

// The storage tool's answer to its upload-rate test: an element line with
// trf_type "upload" and the rate in kilobytes a second as "bwrate". Read
// alike by the daemon before a scheduled backup and by the application after
// a sign-in, both of which keep the rate in the account's rate file.
namespace UploadRateLine {

// The "bwrate" of the output's first line of the type ("upload", or
// "download" for the download-rate test) that holds a number.
std::optional<QString> rateFromOutput(const QString &output, const QString &type = QStringLiteral("upload"));

} // namespace UploadRateLine
