#include "StandInPaths.h"

#include <QDir>

#include <utility>

namespace StandInPaths {

namespace {
bool isSlash(QChar c)
{
    return c == QLatin1Char('/');
}

// Whether a component is "." or "..": only QDir resolves those.
bool hasDotComponent(QStringView path)
{
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (path[i] != QLatin1Char('.') || (i > 0 && !isSlash(path[i - 1])))
            continue;
        const qsizetype end = i + 1 < n && path[i + 1] == QLatin1Char('.') ? i + 2 : i + 1;
        if (end == n || isSlash(path[end]))
            return true;
    }
    return false;
}

// Copies the characters, but a slash after a slash.
class Collapser
{
public:
    explicit Collapser(qsizetype longest) : mPath(longest, Qt::Uninitialized), mOut(mPath.data()) {}
    void add(QChar c)
    {
        if (!isSlash(c) || mLength == 0 || !isSlash(mOut[mLength - 1]))
            mOut[mLength++] = c;
    }
    void add(QStringView text)
    {
        for (const QChar c : text)
            add(c);
    }
    QString finish()
    {
        if (mLength > 1 && isSlash(mOut[mLength - 1]))
            --mLength;
        mPath.truncate(mLength);
        return mPath;
    }

private:
    QString mPath;
    QChar *mOut;
    qsizetype mLength = 0;
};
} // namespace

QString join(std::initializer_list<QStringView> parts)
{
    qsizetype longest = 0;
    bool dotComponent = false;
    for (const QStringView part : parts) {
        longest += part.size() + 1;
        dotComponent = dotComponent || hasDotComponent(part);
    }
    if (dotComponent) {
        QString joined;
        joined.reserve(longest);
        bool first = true;
        for (const QStringView part : parts) {
            if (!std::exchange(first, false))
                joined += QLatin1Char('/');
            joined += part;
        }
        return QDir::cleanPath(joined);
    }
    Collapser out(longest);
    bool first = true;
    for (const QStringView part : parts) {
        if (!std::exchange(first, false))
            out.add(QLatin1Char('/'));
        out.add(part);
    }
    return out.finish();
}

} // namespace StandInPaths
