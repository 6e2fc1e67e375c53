#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// Digests for the content ids, the seek ids and the encoded secrets, from
// the crypto library linked into the program: it is started once per list
// of files, and a library opened at run time would bring the dynamic loader
// back into every start.
namespace StandInDigest {

enum class Algorithm { Md5, Sha1, Sha256 };

// Thrown when the crypto library cannot start a digest (no memory, or an
// algorithm it refuses): no run can go on without the digests it asked
// for. what() is the tool's error line.
class Unavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The raw digest of the bytes.
std::string of(Algorithm algorithm, std::string_view bytes);
// The raw digest of a file's content; empty (and *error set) when the file
// cannot be read. With readable, the file is being written meanwhile:
// readable() says how many bytes of it are written so far, or -1 once its
// writer has ended; the digest follows the writing and reads to the end
// once it has ended.
std::string ofFile(Algorithm algorithm, const std::string &path, std::string *error,
                   const std::function<int64_t()> &readable = {});

} // namespace StandInDigest
