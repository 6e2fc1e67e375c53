#pragma once
#include "StandIns/stova/StandInSession.h"

// A picture-metadata upload ("--attrib-ornt2" with a "--files-from=" list):
// the list holds pairs of lines, "--f=<image path>" then "--a=<time>|
// <latitude>,<longitude>|<camera model>". Each pair is added as one line
// {"file": ..., "attributes": ...} to <account>/imagemeta.jsonl. A list that
// is not made of such pairs is refused whole.
class StandInImageMetadata
{
public:
    explicit StandInImageMetadata(StandInSession &session);
    int run();

private:
    StandInSession &mSession;
};
