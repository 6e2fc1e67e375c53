#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

// Digests for the content ids, the seek ids and the encoded secrets. The
// crypto library is opened on the first digest a run asks for, never
// linked: most runs (an upload or restore of plain files) need none, and
// loading it would cost every one of them its start-up time.
namespace StandInDigest {

enum class Algorithm { Md5, Sha1, Sha256 };

// Thrown when the crypto library cannot be opened: no run can go on
// without the digests it asked for. what() is the tool's error line.
class Unavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The raw digest of the bytes.
std::string of(Algorithm algorithm, std::string_view bytes);
// The raw digest of a file's content; empty (and *error set) when the file
// cannot be read.
std::string ofFile(Algorithm algorithm, const std::string &path, std::string *error);

} // namespace StandInDigest
