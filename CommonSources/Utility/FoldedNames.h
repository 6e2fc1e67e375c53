#pragma once
#include <QString>

#include <cstddef>
#include <vector>

// Names folded for an order without regard to case, made once for a sort:
// a folder of 100,000 names is compared some 1.7 million times, and folding
// both names at each comparison took most of 200 ms. Each UTF-16 unit is
// folded as QString::compare(Qt::CaseInsensitive) folds it (a low surrogate
// after its high one stands for the whole character folded), so two folded
// names compared unit by unit answer as that comparison does, for any name.
class FoldedNames
{
public:
    // The names of items, in their order: name(item) gives each one's.
    template <typename Items, typename Name>
    FoldedNames(const Items &items, Name name)
    {
        size_t units = 0;
        size_t count = 0;
        for (const auto &item : items) {
            units += size_t(name(item).size());
            ++count;
        }
        mUnits.reserve(units);
        mStarts.reserve(count + 1);
        for (const auto &item : items)
            add(name(item));
        mStarts.push_back(mUnits.size());
    }

    // Less than, equal to or greater than 0 as the name at a is before,
    // the same as or after the name at b.
    int compare(size_t a, size_t b) const;

private:
    void add(const QString &name);

    static_assert(sizeof(wchar_t) == sizeof(char32_t));
    std::vector<wchar_t> mUnits;
    std::vector<size_t> mStarts;
};
