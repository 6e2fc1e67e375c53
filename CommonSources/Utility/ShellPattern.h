#pragma once
#include <QString>

#include <string>
#include <vector>

// A shell wildcard pattern, read once and matched against whole texts with
// letter case ignored, as the system's pattern matcher does without the
// path-name and leading-period flags:
//   "*"      any run of characters, "/" and leading dots included;
//   "?"      any one character;
//   "[...]"  one character of a set: single characters, ranges "a-z",
//            classes "[:alpha:]" and the like, "[!...]" or "[^...]" for
//            one character outside the set; a "]" right after the opening
//            (or after "!" / "^") belongs to the set; a "[" without its
//            closing "]" is a plain "[", and a set naming an unknown
//            class makes the pattern match nothing;
//   "\c"     the character c itself, also inside a set; a "\" that ends the
//            pattern matches nothing.
// Characters are Unicode code points, compared case-folded.
//
// With sets turned off, "[" is a plain character ("*", "?" and "\" keep
// their meaning): the predicate form of the wildcard comparison.
//
// Matching takes time proportional to the text's length times the
// pattern's, never more, whatever the stars.
class ShellPattern
{
public:
    enum class Sets { Allowed, Plain };

    explicit ShellPattern(const QString &pattern, Sets sets = Sets::Allowed);

    bool matches(const QString &text) const;
    // A text made ready for matching: case-folded code points. A caller that
    // holds several patterns makes each text ready once for all of them.
    static std::u32string foldedText(const QString &text);
    bool matchesFolded(const std::u32string &folded) const;

private:
    struct Range
    {
        char32_t first;
        char32_t last;
    };
    struct Token
    {
        enum class Kind { Literal, AnyOne, AnyRun, Set } kind;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges;
        std::vector<int> classes; // indexes into the class table
    };

    bool matchesOne(const Token &token, char32_t c) const;
    enum class SetReading { Read, Unclosed, Invalid };
    // Reads a set opening at index (index then at its closing "]").
    SetReading readSet(const std::u32string &pattern, size_t *index, Token *token) const;

    std::vector<Token> mTokens;
    bool mMatchesNothing = false;
};
