#include "StandInPaths.h"

#include <utility>
#include <vector>

namespace StandInPaths {

namespace {
// Whether a component is "." or "..": only the general cleaning resolves those.
bool hasDotComponent(std::string_view path)
{
    const size_t n = path.size();
    for (size_t i = 0; i < n; ++i) {
        if (path[i] != '.' || (i > 0 && path[i - 1] != '/'))
            continue;
        const size_t end = i + 1 < n && path[i + 1] == '.' ? i + 2 : i + 1;
        if (end == n || path[end] == '/')
            return true;
    }
    return false;
}

// Copies the characters, but a slash after a slash.
class Collapser
{
public:
    explicit Collapser(size_t longest) { mPath.reserve(longest); }
    void add(char c)
    {
        if (c != '/' || mPath.empty() || mPath.back() != '/')
            mPath.push_back(c);
    }
    void add(std::string_view text)
    {
        for (const char c : text)
            add(c);
    }
    std::string finish()
    {
        if (mPath.size() > 1 && mPath.back() == '/')
            mPath.pop_back();
        return std::move(mPath);
    }

private:
    std::string mPath;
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
            out.add('/');
        out.add(part);
    }
    return out.finish();
}

} // namespace StandInPaths
