#pragma once
#include <QColor>

class QPushButton;

// How a button is drawn and acts, as a person meets it: the colour of most
// of its text, whether a line runs under the text, the pointer over it and
// whether Return would press it.
struct LinkLook
{
    QColor text;
    bool underlined = false;
    bool hand = false;
    bool flat = false;
    bool pressedByReturn = false;
};

// A button on its own is drawn at its preferred size; one in a shown
// window as the window lays it out.
LinkLook linkLookOf(QPushButton *button);
