/*
 * Shortens the inherited wait: kDisplayMs here is this class's 7000, not the base's 15000.
 */
#include "Kavora/Controls/KVVerificationCodeAnimatedTextfield.h"

KVVerificationCodeAnimatedTextfield::KVVerificationCodeAnimatedTextfield(QWidget *parent) : KVAnimatedTextField(parent)
{
    setDisplayInterval(kDisplayMs);
}
