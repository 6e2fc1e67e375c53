#include "StandIns/common/StandInPaths.h"

#include <cstring>
#include <utility>
#include <vector>

namespace StandInPaths {

namespace {
// Whether a component is "." or "..": only the general cleaning resolves those.
bool hasDotComponent(std::string_view path)
{
    for (size_t i = path.find('.'); i != std::string_view::npos; i = path.find('.', i + 1)) {
        if (i > 0 && path[i - 1] != '/')
            continue;
        const size_t end = i + 1 < path.size() && path[i + 1] == '.' ? i + 2 : i + 1;
        if (end == path.size() || path[end] == '/')
            return true;
    }
    return false;
}

// Copies the text but a slash after a slash into room made once for the
// longest result.
class Collapser
{
public:
    explicit Collapser(size_t longest) : mPath(longest, '\0'), mOut(mPath.data()) {}
    void add(std::string_view text)
    {
        for (const char c : text) {
            *mOut = c;
            // A slash after a slash is written over by what follows.
            mOut += c != '/' || mOut == mPath.data() || mOut[-1] != '/';
        }
    }
    std::string finish()
    {
        size_t length = size_t(mOut - mPath.data());
        if (length > 1 && mOut[-1] == '/')
            --length;
        mPath.resize(length);
        return std::move(mPath);
    }

private:
    std::string mPath;
    char *mOut;
};
} // namespace

std::string clean(std::string_view path)
{
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> kept;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        // A ".." that has nothing left to climb out of stays, even below "/".
        if (part == ".." && !kept.empty() && kept.back() != "..")
            kept.pop_back();
        else
            kept.push_back(part);
    }
    std::string cleaned = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            cleaned += '/';
        cleaned += kept[i];
    }
    return cleaned.empty() && !path.empty() ? std::string(".") : cleaned;
}

std::string join(std::initializer_list<std::string_view> parts)
{
    size_t longest = 0;
    bool dotComponent = false;
    for (const std::string_view part : parts) {
        longest += part.size() + 1;
        dotComponent = dotComponent || hasDotComponent(part);
    }
    if (dotComponent) {
        std::string joined;
        joined.reserve(longest);
        bool first = true;
        for (const std::string_view part : parts) {
            if (!std::exchange(first, false))
                joined += '/';
            joined += part;
        }
        return clean(joined);
    }
    Collapser out(longest);
    bool first = true;
    for (const std::string_view part : parts) {
        if (!std::exchange(first, false))
            out.add("/");
        out.add(part);
    }
    return out.finish();
}

} // namespace StandInPaths
