/*
 * Turns a wildcard pattern into a list of tokens once, then walks texts against that list, going
 * back only to the last star met. The constructor folds the pattern's case and hands each "[" to
 * readSet when sets are allowed; matches folds the text and passes it to matchesFolded, which asks
 * matchesOne about single characters. Pattern and text must both come through foldedText, since
 * tokens are compared by plain code point. A pattern that cannot be read sets mMatchesNothing, and
 * every match then fails.
 */
#include "CommonSources/Utility/ShellPattern.h"

#include <QChar>

#include <iterator>

namespace {


using ClassTest = bool (*)(char32_t);

struct CharacterClass
{
    const char32_t *name;
    ClassTest test;
};

// Texts are compared case-folded, so a letter of either case counts as
// upper and as lower, as with the matcher's case-ignoring flag.
const CharacterClass kClasses[] = {
    {U"alnum", [](char32_t c) { return QChar::isLetterOrNumber(c); }},
    {U"alpha", [](char32_t c) { return QChar::isLetter(c); }},
    {U"blank", [](char32_t c) { return c == U' ' || c == U'\t'; }},
    {U"cntrl", [](char32_t c) { return QChar::category(c) == QChar::Other_Control; }},
    {U"digit", [](char32_t c) { return c >= U'0' && c <= U'9'; }},
    {U"graph", [](char32_t c) { return QChar::isPrint(c) && !QChar::isSpace(c); }},
    {U"lower", [](char32_t c) { return QChar::isLower(c) || QChar::isUpper(c) || QChar::isTitleCase(c); }},
    {U"print", [](char32_t c) { return QChar::isPrint(c); }},
    {U"punct", [](char32_t c) { return QChar::isPunct(c) || QChar::isSymbol(c); }},
    {U"space", [](char32_t c) { return QChar::isSpace(c); }},
    {U"upper", [](char32_t c) { return QChar::isLower(c) || QChar::isUpper(c) || QChar::isTitleCase(c); }},
    {U"xdigit", [](char32_t c) {
         return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
     }},
};

} // namespace

ShellPattern::ShellPattern(const QString &pattern, Sets sets)
{
    // Folding comes before parsing, so the syntax inside sets is folded too: "[A-Z]" is read as
    // the range a to z, and "[:ALPHA:]" finds the class alpha.
    const std::u32string text = foldedText(pattern);
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        Token token{Token::Kind::Literal};
        if (c == U'*') {
            // A run of stars is one star.
            if (!mTokens.empty() && mTokens.back().kind == Token::Kind::AnyRun)
                continue;
            token.kind = Token::Kind::AnyRun;
        } else if (c == U'?') {
            token.kind = Token::Kind::AnyOne;
        } else if (c == U'\\') {
            if (i + 1 == text.size()) {
                mMatchesNothing = true;
                break;
            }
            // The index moves past the escaped character here, so that "\*" gives one literal star
            // and the star is not read again as a wildcard.
            token.literal = text[++i];
        } else if (c == U'[' && sets == Sets::Allowed) {
            // readSet changes end and token only when it finds the closing bracket. After an
            // unclosed set, i therefore still stands at "[" and what follows is read afresh: "[a*"
            // becomes a literal "[", a literal "a" and a star that keeps its meaning.
            size_t end = i;
            const SetReading read = readSet(text, &end, &token);
            if (read == SetReading::Invalid) {
                mMatchesNothing = true;
                break;
            }
            if (read == SetReading::Read)
                i = end;
            else
                token = Token{Token::Kind::Literal, U'['};
        } else {
            token.literal = c;
        }
        mTokens.push_back(std::move(token));
    }
}

ShellPattern::SetReading ShellPattern::readSet(const std::u32string &pattern, size_t *index, Token *token) const
{
    size_t i = *index + 1;
    Token set{Token::Kind::Set};
    if (i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^')) {
        set.negated = true;
        ++i;
    }
    bool first = true;
    while (i < pattern.size()) {
        char32_t c = pattern[i];
        if (c == U']' && !first) {
            *index = i;
            *token = std::move(set);
            return SetReading::Read;
        }
        first = false;
        if (c == U'[' && i + 1 < pattern.size() && pattern[i + 1] == U':') {
            // Without a ":]" further on, the "[" falls through to become an ordinary member:
            // "[[:a]" holds "[", ":" and "a". In "[[:digit:]]" i is 1 and close is 8, so the name
            // is the five characters from 3, and reading goes on at 10, the set's own closing
            // bracket.
            const size_t close = pattern.find(U":]", i + 2);
            if (close != std::u32string::npos) {
                const std::u32string name = pattern.substr(i + 2, close - i - 2);
                int found = -1;
                for (int k = 0; k < int(std::size(kClasses)); ++k) {
                    if (name == kClasses[k].name)
                        found = k;
                }
                // An unknown class makes the pattern match nothing, as
                // with the system's matcher.
                if (found < 0)
                    return SetReading::Invalid;
                set.classes.push_back(found);
                i = close + 2;
                continue;
            }
        }
        if (c == U'[' && i + 2 < pattern.size() && (pattern[i + 1] == U'.' || pattern[i + 1] == U'=')) {
            // A one-character collating element or equivalence class.
            const char32_t kind = pattern[i + 1];
            // In "[[.-.]]" this takes the hyphen as a member, which it could not otherwise be
            // between two others. The character stays in c, so it may also begin a range. Anything
            // longer than one character between the marks leaves "[" as a plain member.
            if (i + 4 < pattern.size() && pattern[i + 3] == kind && pattern[i + 4] == U']') {
                c = pattern[i + 2];
                i += 4;
            }
        } else if (c == U'\\') {
            // A pattern such as "[a\" ends inside the escape. Reported as unclosed, it sends the
            // constructor back to plain characters, where the final backslash makes the whole
            // pattern match nothing.
            if (i + 1 >= pattern.size())
                return SetReading::Unclosed;
            c = pattern[++i];
        }
        ++i;
        char32_t last = c;
        // The hyphen makes a range only when a member follows it: "[a-]" holds "a" and "-".
        // Without one, last stays equal to c, and a single character is stored as a range of one.
        if (i + 1 < pattern.size() && pattern[i] == U'-' && pattern[i + 1] != U']') {
            last = pattern[i + 1];
            i += 2;
            if (last == U'\\') {
                if (i >= pattern.size())
                    return SetReading::Unclosed;
                last = pattern[i++];
            }
        }
        // A range that runs backwards holds nothing.
        if (last >= c)
            set.ranges.push_back({c, last});
    }
    return SetReading::Unclosed;
}

bool ShellPattern::matchesOne(const Token &token, char32_t c) const
{
    switch (token.kind) {
    case Token::Kind::Literal:
        return token.literal == c;
    case Token::Kind::AnyOne:
        return true;
    // matchesFolded handles stars itself before it asks here, since a star may take no character
    // at all.
    case Token::Kind::AnyRun:
        return false;
    case Token::Kind::Set:
        break;
    }
    bool inSet = false;
    for (const Range &range : token.ranges)
        inSet = inSet || (c >= range.first && c <= range.last);
    for (const int index : token.classes)
        inSet = inSet || kClasses[index].test(c);
    // Negation flips the result: for "[!a-c]", "b" is in the set and fails, while "d" is outside
    // and matches. A set left empty by a backward range matches no character, or any character
    // when negated.
    return inSet != token.negated;
}

// Most paths are plain ASCII, whose only folding is A-Z to a-z: they are
// read straight into code points, without the folded copy and the list of
// code points a walk paid for at every file and pattern.
std::u32string ShellPattern::foldedText(const QString &text)
{
    std::u32string folded;
    folded.reserve(size_t(text.size()));
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80) {
            // The first non-ASCII unit drops the partial copy and converts the whole text from its
            // start. toUcs4 joins surrogate pairs, so "?" takes such a character as one, not two.
            const QList<uint> codes = text.toCaseFolded().toUcs4();
            return std::u32string(codes.begin(), codes.end());
        }
        folded.push_back(unit >= u'A' && unit <= u'Z' ? char32_t(unit + (u'a' - u'A')) : char32_t(unit));
    }
    return folded;
}

bool ShellPattern::matches(const QString &text) const
{
    // The flag is tested before folding to spare the conversion; matchesFolded tests it again for
    // callers that bring an already folded text.
    return !mMatchesNothing && matchesFolded(foldedText(text));
}

bool ShellPattern::matchesFolded(const std::u32string &name) const
{
    if (mMatchesNothing)
        return false;
    // Every token but a star takes exactly one character, so the last star
    // met is the only one worth going back to: what an earlier star would
    // take differently, the last one can take as well.
    size_t n = 0;
    size_t p = 0;
    size_t starToken = std::string::npos;
    size_t starText = 0;
    while (n < name.size()) {
        if (p < mTokens.size() && mTokens[p].kind == Token::Kind::AnyRun) {
            // The star first takes nothing; its place and the text position are kept for a later
            // retry.
            starToken = p++;
            starText = n;
            continue;
        }
        if (p < mTokens.size() && matchesOne(mTokens[p], name[n])) {
            ++p;
            ++n;
            continue;
        }
        if (starToken == std::string::npos)
            return false;
        // The last star takes one character more and the tokens after it start over. With "*ab" on
        // "aab", "b" fails at the second "a"; the star then takes the first "a", and "ab" matches
        // the rest.
        p = starToken + 1;
        n = ++starText;
    }
    // Once the text is used up, only stars may remain: "a*" matches "a", but "ab" does not.
    while (p < mTokens.size() && mTokens[p].kind == Token::Kind::AnyRun)
        ++p;
    return p == mTokens.size();
}
