#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// File copies done by the kernel (copy_file_range, else sendfile), with a
// plain read and write loop only where neither works. The copy goes in
// chunks; after each one the progress callback hears the bytes done so far
// and may stop the copy.
namespace StandInFastCopy {

enum class Result { Done, Stopped, Failed };

using Progress = std::function<bool(int64_t bytesDone, int64_t chunk)>;

// Copies source into target (created or emptied, mode 0644). A size of 0
// or more is what the source was seen to hold: that many bytes are copied,
// without a further call to find its end; bytes the source gained since
// are left out, and a source that ends sooner fails the copy. Without a
// size (kToTheEnd) the copy goes on to the end. On failure *error holds
// the reason.
// With a modification time (seconds since 1970), the whole copy is given
// it through its open descriptor, without looking its path up again.
constexpr int64_t kToTheEnd = -1;
Result copy(const std::string &source, const std::string &target, int64_t size, const Progress &progress,
            std::string *error, std::optional<int64_t> modificationTime = std::nullopt);

// The same copy into the file name of an open folder (folder is its
// descriptor): a restore of many files in a folder looks the folder up
// once, not at every file. A small source of known size is read and
// written whole, which costs less than the kernel's copy for it.
Result copyInto(const std::string &source, int folder, const std::string &name, int64_t size, const Progress &progress,
                std::string *error, std::optional<int64_t> modificationTime = std::nullopt);

// A plain file opened to be read back, its access time left as it was where
// the caller may (it owns the file): a restore reads the stored copies
// without making the file system write their inodes again. A link at the
// path is not followed when noFollow is set. -1 (errno set) when it
// cannot be opened.
int openToRead(const std::string &path, bool noFollow = false);
// A small file of at most size bytes (the size a look has just given, or a
// bound), a link at its path not followed. In one read when it comes whole:
// reads go on only while fewer bytes than size came back and the file has
// not ended, or, given last, until a read ends in that character (a text
// whose writer always ends it so). False (with *error) when it cannot be
// opened or read, or holds more than size bytes by now; what it holds when
// it is shorter.
bool readOfSize(const std::string &source, int64_t size, std::string *bytes, std::string *error,
                std::optional<char> last = std::nullopt);
// The first size bytes of an open file that was seen to hold that many,
// without asking its size again; false (with *error) when it cannot be
// read or holds fewer now. Bytes it gained since are left out.
bool readSeen(int file, int64_t size, std::string *bytes, std::string *error);
// Writes the bytes into the file name of an open folder (created or
// emptied, as copy does), with the modification time when given. A link or
// a pipe found at that name is refused, not written through.
Result writeInto(const std::string &bytes, int folder, const std::string &name, std::string *error,
                 std::optional<int64_t> modificationTime = std::nullopt);

// Whether two files hold the same bytes (false when either cannot be read).
bool sameBytes(const std::string &first, const std::string &second);

} // namespace StandInFastCopy
