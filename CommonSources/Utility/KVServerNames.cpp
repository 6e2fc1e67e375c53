/*
 * Decides whether a name from outside may become a path below a folder, giving the reason as text
 * or an empty string when it may. refusalReason runs its tests in order and stops at the first
 * that fails; entryRefusalReason adds a missing leading slash and hands over to it. printable
 * makes control characters visible in a name that is to be shown.
 */
#include "CommonSources/Utility/KVServerNames.h"

#include <QDir>
#include <QStringList>

bool KVServerNames::hasControlCharacter(const QString &name)
{
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool KVServerNames::hasClimbingComponent(const QString &name)
{
    for (const QStringView part : QStringView(name).split(QLatin1Char('/'))) {
        // A whole component has to match, so "/a..b" passes.
        if (part == u"..")
            return true;
    }
    return false;
}

QString KVServerNames::refusalReason(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String("/"))
        return QStringLiteral("The name is empty.");
    if (hasControlCharacter(name))
        return QStringLiteral("The name holds a control character.");
    if (!name.startsWith(QLatin1Char('/')))
        return QStringLiteral("The name is not a path from the top of the folder.");
    if (name.startsWith(QLatin1String("//")))
        return QStringLiteral("The name is an absolute path after its leading \"/\".");
    if (hasClimbingComponent(name))
        return QStringLiteral("The name holds a \"..\" component and would lead out of the folder.");
    if (name.toUtf8().size() > kMaxNameBytes)
        return QStringLiteral("The name is longer than a path may be.");
    // Takes off the leading slash and one trailing slash: "/sub/" (5 characters) gives mid(1, 3),
    // "sub", and "/a.txt" gives mid(1, -1), the rest. A second trailing slash stays and shows up
    // below as an empty component.
    const QString inner = name.mid(1, name.endsWith(QLatin1Char('/')) ? name.size() - 2 : -1);
    for (const QStringView part : QStringView(inner).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == u".")
            return QStringLiteral("The name holds an empty or \".\" component.");
        if (part.toUtf8().size() > kMaxComponentBytes)
            return QStringLiteral("The name holds a component longer than a file name may be.");
    }
    // Whatever the checks above let through stays below the folder once
    // cleaned, and is its own clean form.
    if (QDir::cleanPath(QLatin1Char('/') + inner) != QLatin1Char('/') + inner)
        return QStringLiteral("The name does not stay below the folder once cleaned.");
    return QString();
}

QString KVServerNames::entryRefusalReason(const QString &name)
{
    // An empty name becomes "/" and is refused as empty; "//etc" is passed on as it is and refused
    // for its second slash.
    return refusalReason(name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name);
}

QString KVServerNames::printable(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
