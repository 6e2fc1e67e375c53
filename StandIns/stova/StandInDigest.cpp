#include "StandIns/stova/StandInDigest.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StandInDigest {

namespace {

const EVP_MD *method(Algorithm algorithm)
{
    return algorithm == Algorithm::Md5 ? ::EVP_md5() : algorithm == Algorithm::Sha1 ? ::EVP_sha1() : ::EVP_sha256();
}

// The library's own set-up, once per run, without the system's crypto
// configuration: the digests need none of it, and a configuration that
// names a module would make this program load code at run time, which it is
// built never to do.
bool prepared()
{
    static const bool ready = ::OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    return ready;
}

// One digest in progress.
class Context
{
public:
    explicit Context(Algorithm algorithm)
        : mContext(prepared() ? ::EVP_MD_CTX_new() : nullptr)
    {
        if (!mContext || ::EVP_DigestInit_ex(mContext, method(algorithm), nullptr) != 1) {
            ::EVP_MD_CTX_free(mContext);
            throw Unavailable("kvstova error: the crypto library could not start a digest");
        }
    }
    ~Context() { ::EVP_MD_CTX_free(mContext); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    void add(const void *bytes, size_t size) { ::EVP_DigestUpdate(mContext, bytes, size); }
    std::string result()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        ::EVP_DigestFinal_ex(mContext, digest, &size);
        return std::string(reinterpret_cast<const char *>(digest), size);
    }

private:
    EVP_MD_CTX *mContext;
};

} // namespace

std::string of(Algorithm algorithm, std::string_view bytes)
{
    Context context(algorithm);
    context.add(bytes.data(), bytes.size());
    return context.result();
}

namespace {

// How many bytes may be read now from offset on (SIZE_MAX: to the end),
// waiting while the writer has written no further than offset.
size_t waitForBytes(const std::function<int64_t()> &readable, int64_t offset)
{
    if (!readable)
        return SIZE_MAX;
    for (;;) {
        const int64_t written = readable();
        if (written < 0)
            return SIZE_MAX;
        if (written > offset)
            return size_t(written - offset);
        // A chunk of the copy takes milliseconds: a short nap is no delay.
        ::usleep(1000);
    }
}

} // namespace

std::string ofFile(Algorithm algorithm, const std::string &path, std::string *error,
                   const std::function<int64_t()> &readable)
{
    Context context(algorithm);
    // A file being written is opened once its writer has made it.
    waitForBytes(readable, 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return {};
    }
    struct stat info;
    std::string digest;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = "file to open is a directory";
    } else {
        char buffer[64 * 1024];
        ssize_t got = 0;
        int64_t offset = 0;
        while ((got = ::read(fd, buffer, std::min(sizeof buffer, waitForBytes(readable, offset)))) > 0
               || (got < 0 && errno == EINTR)) {
            if (got > 0) {
                context.add(buffer, size_t(got));
                offset += got;
            }
        }
        if (got < 0)
            *error = std::strerror(errno);
        else
            digest = context.result();
    }
    ::close(fd);
    return digest;
}

} // namespace StandInDigest
