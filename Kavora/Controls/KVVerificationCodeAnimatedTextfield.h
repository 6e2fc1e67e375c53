#pragma once
#include "Kavora/Controls/KVAnimatedTextField.h"

// The message line of a two-step code form: what the form last said (a
// refused code, a code sent anew) goes kDisplayMs after it changed, so an
// old verdict does not stand beside the next code typed. The same text
// again does not restart the wait.
class KVVerificationCodeAnimatedTextfield : public KVAnimatedTextField
{
    Q_OBJECT
public:
    static constexpr int kDisplayMs = 7000;

    explicit KVVerificationCodeAnimatedTextfield(QWidget *parent = nullptr);
};
