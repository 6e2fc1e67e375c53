#pragma once
// Inputs nested as deep as a hostile writer likes, for the tests of the
// readers' bounds: each is built without recursion, so that making one
// cannot itself overflow the stack.
#include <QByteArray>

// An XML property list of arrays, each the only element of the one around it.
QByteArray deepXmlList(int depth);

// The same list in the binary form: object i is an array holding a
// reference to object i + 1; the last is empty.
QByteArray deepBinaryList(int depth);

// A binary list of few objects that unfolds into 2^(levels + 1) - 1
// values: each level's array holds its next level twice.
QByteArray doublingBinaryList(int levels);
