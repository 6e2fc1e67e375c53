#include "CommonSources/Utility/FoldedNames.h"

#include <algorithm>
#include <cwchar>

void FoldedNames::add(const QString &name)
{
    mStarts.push_back(mUnits.size());
    char16_t last = 0;
    for (const QChar unit : name) {
        char32_t code = unit.unicode();
        if (QChar::isLowSurrogate(code) && QChar::isHighSurrogate(last))
            code = QChar::surrogateToUcs4(last, char16_t(code));
        last = unit.unicode();
        // Most names are plain ASCII, whose folding is its small letters.
        if (code < 0x80)
            mUnits.push_back(wchar_t(code >= u'A' && code <= u'Z' ? code + (u'a' - u'A') : code));
        else
            mUnits.push_back(wchar_t(QChar::toCaseFolded(code)));
    }
}

int FoldedNames::compare(size_t a, size_t b) const
{
    const size_t firstLength = mStarts[a + 1] - mStarts[a];
    const size_t secondLength = mStarts[b + 1] - mStarts[b];
    // A folded unit is at most 0x10FFFF: as a wide character it keeps its
    // order, and the library compares wide characters many at once.
    if (const int order = std::wmemcmp(mUnits.data() + mStarts[a], mUnits.data() + mStarts[b], std::min(firstLength, secondLength));
        order != 0)
        return order;
    return firstLength < secondLength ? -1 : secondLength < firstLength ? 1 : 0;
}
