#pragma once
#include "StandIns/stova/StandInSession.h"

#include <string>

// "--string-encode=TEXT --out-file=FILE" (given in an argument file): TEXT
// is this tool's ten-character prefix followed by a packed secret (a pad
// digit, the length as ten digits, the secret padded with "#", as UTF-8,
// Base64 twice). The secret's encoded form goes into FILE; the secret itself
// is never written anywhere. The other runs accept the encoded form where
// they take a password or private key.
class StandInStringEncode
{
public:
    explicit StandInStringEncode(StandInSession &session);
    int run();

    // The encoded form of a secret (one way: the tool only compares it).
    static std::string encodedForm(const std::string &secret);
    // The secret of a packed text without the prefix; empty when malformed.
    static std::string unpack(const std::string &packed);

private:
    StandInSession &mSession;
};
