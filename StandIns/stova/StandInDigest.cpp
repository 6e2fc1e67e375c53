#include "StandInDigest.h"

#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StandInDigest {

namespace {

// The few digest calls of the crypto library, found once by name.
struct Crypto
{
    using Method = const void *(*)();
    void *(*newContext)() = nullptr;
    void (*freeContext)(void *) = nullptr;
    int (*init)(void *, const void *, void *) = nullptr;
    int (*update)(void *, const void *, size_t) = nullptr;
    int (*final)(void *, unsigned char *, unsigned int *) = nullptr;
    Method md5 = nullptr;
    Method sha1 = nullptr;
    Method sha256 = nullptr;
    std::string failure; // why the library is unusable; empty when it is usable
};

template <typename Function>
void find(void *library, const char *name, Function *function, std::string *failure)
{
    *function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!*function && failure->empty())
        failure->assign("kvstova error: the crypto library lacks ").append(name);
}

Crypto load()
{
    Crypto crypto;
    void *library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *reason = ::dlerror();
        crypto.failure = std::string("kvstova error: the crypto library could not be loaded: ")
            + (reason ? reason : "libcrypto.so.3");
        return crypto;
    }
    find(library, "EVP_MD_CTX_new", &crypto.newContext, &crypto.failure);
    find(library, "EVP_MD_CTX_free", &crypto.freeContext, &crypto.failure);
    find(library, "EVP_DigestInit_ex", &crypto.init, &crypto.failure);
    find(library, "EVP_DigestUpdate", &crypto.update, &crypto.failure);
    find(library, "EVP_DigestFinal_ex", &crypto.final, &crypto.failure);
    find(library, "EVP_md5", &crypto.md5, &crypto.failure);
    find(library, "EVP_sha1", &crypto.sha1, &crypto.failure);
    find(library, "EVP_sha256", &crypto.sha256, &crypto.failure);
    return crypto;
}

const Crypto &crypto()
{
    static const Crypto loaded = load();
    if (!loaded.failure.empty())
        throw Unavailable(loaded.failure);
    return loaded;
}

// One digest in progress.
class Context
{
public:
    explicit Context(Algorithm algorithm)
        : mCrypto(crypto()),
          mContext(mCrypto.newContext())
    {
        const Crypto::Method method = algorithm == Algorithm::Md5 ? mCrypto.md5
            : algorithm == Algorithm::Sha1                        ? mCrypto.sha1
                                                                  : mCrypto.sha256;
        if (!mContext || mCrypto.init(mContext, method(), nullptr) != 1)
            throw Unavailable("kvstova error: the crypto library could not start a digest");
    }
    ~Context() { mCrypto.freeContext(mContext); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    void add(const void *bytes, size_t size) { mCrypto.update(mContext, bytes, size); }
    std::string result()
    {
        unsigned char digest[64];
        unsigned int size = 0;
        mCrypto.final(mContext, digest, &size);
        return std::string(reinterpret_cast<const char *>(digest), size);
    }

private:
    const Crypto &mCrypto;
    void *mContext;
};

} // namespace

std::string of(Algorithm algorithm, std::string_view bytes)
{
    Context context(algorithm);
    context.add(bytes.data(), bytes.size());
    return context.result();
}

std::string ofFile(Algorithm algorithm, const std::string &path, std::string *error)
{
    Context context(algorithm);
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
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0)
                context.add(buffer, size_t(got));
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
