#pragma once
#include <QString>

#include <functional>
#include <optional>

// File copies done by the kernel (copy_file_range, else sendfile), with a
// plain read and write loop only where neither works. The copy goes in
// chunks; after each one the progress callback hears the bytes done so far
// and may stop the copy.
namespace StandInFastCopy {

enum class Result { Done, Stopped, Failed };

using Progress = std::function<bool(qint64 bytesDone, qint64 chunk)>;

// Copies source into target (created or emptied, mode 0644). A size of 0
// or more is what the source was seen to hold: that many bytes are copied,
// without a further call to find its end; bytes the source gained since
// are left out, and a source that ends sooner fails the copy. Without a
// size (kToTheEnd) the copy goes on to the end. On failure *error holds
// the reason.
// With a modification time (seconds since 1970), the whole copy is given
// it through its open descriptor, without looking its path up again.
constexpr qint64 kToTheEnd = -1;
Result copy(const QString &source, const QString &target, qint64 size, const Progress &progress, QString *error,
            std::optional<qint64> modificationTime = std::nullopt);

} // namespace StandInFastCopy
