#include "StandIns/stova/StandInContentId.h"

#include "StandIns/stova/StandInDigest.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInText.h"

#include <cstdint>

namespace StandInContentId {

std::string checksum(const std::string &path, std::string *error, const std::function<int64_t()> &readable)
{
    const std::string digest = StandInDigest::ofFile(StandInDigest::Algorithm::Md5, path, error, readable);
    return digest.empty() ? std::string() : StandInText::hex(digest);
}

std::string checksumOf(std::string_view bytes)
{
    return StandInText::hex(StandInDigest::of(StandInDigest::Algorithm::Md5, bytes));
}

namespace {
std::string seekId(std::string_view kind, std::string_view text)
{
    std::string named;
    named.reserve(kind.size() + 1 + text.size());
    named.append(kind).append(1, ':').append(text);
    const std::string digest = StandInDigest::of(StandInDigest::Algorithm::Sha1, named);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | uint8_t(digest[size_t(i)]);
    return std::to_string(value & 0x3fffffffffffffffULL);
}
} // namespace

SeekIds seekIds(const std::string &accountPath)
{
    return {seekId("file", StandInFiles::fileName(accountPath)), seekId("folder", StandInFiles::parentPath(accountPath)),
            seekId("full", accountPath)};
}

} // namespace StandInContentId
