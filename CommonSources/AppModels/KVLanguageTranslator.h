#pragma once
#include <QTranslator>

// The windows' texts written with tr() follow the language chosen on the
// settings tab: this translator answers them from the same language table
// as TRLocalizedString, so one table per language serves every page.
// A text the table lacks stays as written.
class KVLanguageTranslator : public QTranslator
{
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // Puts the one translator of the process on the application, once;
    // nothing without an application object.
    static void install();
};
