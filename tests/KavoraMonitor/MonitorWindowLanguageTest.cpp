// The windows the monitor shares with the application (proxy settings and
// the problem report), its log viewer and its note read in the language
// chosen in the application; English stays the texts as written.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/PushNote/DisplayController_PushNote.h"
#include "KavoraMonitor/PushNote/DisplayWindow_PushNote.h"
#include "CommonSources/AlertPanel/KVErrorReportWindow.h"
#include "KavoraMonitor/Logs/KVLogViewerWindow.h"
#include "CommonSources/ProxyWindow/KVProxyController.h"
#include "KavoraMonitor/Shell/KVScheduleProgressWindow.h"
#include "CommonSources/Utility/KVShownQuota.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "CommonSources/Utility/ProxySettingRules.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Switches the language, builds the windows anew and compares their texts with a table for
// English, German, French and Spanish. The chosen language is shared by the whole program, so it
// is set before any window of a round is made and put back to English at the end of each test.
// Besides titles and labels, the first test provokes an error in the proxy, report and log
// windows, because those messages are put together later than the fixed texts. The second covers
// texts obtained without a window, and the popup's title.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The label a form shows beside a field.
QString labelOf(QWidget *field)
{
    // The form layout is searched for below the field's parent, and labelForField gives the widget
    // in the field's row. If there is no layout or no label, the result is an empty string, which
    // shows up as a plain mismatch with the table.
    auto *form = field->parentWidget()->findChild<QFormLayout *>();
    auto *label = form ? qobject_cast<QLabel *>(form->labelForField(field)) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

TEST(MonitorWindowLanguage, TheProxyReportLogAndNoteWindowsReadInTheChosenLanguage)
{
    // Besides the test's own home it supplies the root folder under which the path of the absent
    // log is formed.
    AppTestEnvironment env;
    const struct {
        const char *language;
        const char *proxyTitle;
        const char *systemProxy;
        const char *addressLabel;
        // The texts from here on that are complaints appear only after a failed action, so the
        // loop has to trigger each of them.
        const char *missingAddress;
        const char *reportTitle;
        const char *emailLabel;
        const char *send;
        const char *cancel;
        const char *noEmail;
        const char *unreadableLog;
        const char *upgrade;
    } cases[] = {
        {"en", "Proxy Settings", "Use the system's proxy settings", "Address:", "Please enter the proxy address and port.",
         "Report a Problem", "Your e-mail address:", "Send", "Cancel", "Enter an email address", "The log gone.log could not be read.",
         "Upgrade"},
        {"de", "Proxy-Einstellungen", "Die Proxy-Einstellungen des Systems verwenden", "Adresse:", "Geben Sie Adresse und Port des Proxys ein.",
         "Problem melden", "Ihre E-Mail-Adresse:", "Senden", "Abbrechen", "Geben Sie eine E-Mail-Adresse ein",
         "Das Protokoll gone.log konnte nicht gelesen werden.", "Erweitern"},
        {"fr", "Paramètres du proxy", "Utiliser les paramètres de proxy du système", "Adresse :", "Saisissez l'adresse et le port du proxy.",
         "Signaler un problème", "Votre adresse e-mail :", "Envoyer", "Annuler", "Saisissez une adresse e-mail",
         "Le journal gone.log n'a pas pu être lu.", "Mettre à niveau"},
        {"es", "Configuración del proxy", "Usar la configuración de proxy del sistema", "Dirección:",
         "Introduzca la dirección y el puerto del proxy.", "Informar de un problema", "Su correo electrónico:", "Enviar", "Cancelar",
         "Introduzca una dirección de correo electrónico", "No se pudo leer el registro gone.log.", "Mejorar"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        // Comes before the windows are constructed. They are local to the loop body, so each
        // language gets new ones; an already open window changing its language is not covered
        // here.
        TRLocalizedStringResource::setLanguage(QLatin1String(c.language));

        KVProxyController proxy;
        EXPECT_EQ(proxy.windowTitle(), text(c.proxyTitle));
        EXPECT_EQ(proxy.mProxyMatrix->button(ProxySettingRules::SystemProxy)->text(), text(c.systemProxy));
        EXPECT_EQ(labelOf(proxy.mAddressField), text(c.addressLabel));
        // The rules' complaint about the fields, in the window's language.
        proxy.loadProxySettings({{ProxySettingRules::kEnableKey, ProxySettingRules::ManualProxy}});
        // The settings loaded above switch on the manual proxy and give neither address nor port,
        // so saving ends in the rules' complaint.
        proxy.SaveSetting();
        EXPECT_EQ(proxy.mErrorLabel->text(), text(c.missingAddress));

        KVErrorReportWindow report;
        EXPECT_EQ(report.windowTitle(), text(c.reportTitle));
        EXPECT_EQ(labelOf(report.userEmailIdField), text(c.emailLabel));
        EXPECT_EQ(report.mSendErrorReportBtn->text(), text(c.send));
        const auto *buttons = report.findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QStringList rejectTexts;
        // The button is looked up by its role, as its text is the very thing under test. Comparing
        // the whole list also demands that there is exactly one such button.
        for (QAbstractButton *button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::RejectRole)
                rejectTexts << button->text();
        EXPECT_EQ(rejectTexts, QStringList{text(c.cancel)});
        // With the message filled in, what is left to complain about is the e-mail address.
        report.messageTextArea->setPlainText(QStringLiteral("Backups stop."));
        report.sendErrorReport();
        EXPECT_EQ(report.mErrorLabel->text(), text(c.noEmail));

        KVLogViewerWindow viewer;
        // No such file is created, so opening it fails. The viewer shows the message in its text
        // area and names the file without its folder.
        viewer.openLogViewerForFile(env.root.filePath(QStringLiteral("gone.log")));
        EXPECT_EQ(viewer.logViewer->toPlainText(), text(c.unreadableLog));
        viewer.close();

        // The note's button keeps its right edge and grows to hold its
        // title whole.
        DisplayController_PushNote notes;
        // The note is given a pointer to the controller, so the controller is declared first and,
        // as locals go in reverse order, outlives it.
        DisplayWindow_PushNote note(&notes);
        EXPECT_EQ(note.upgradeButton->text(), text(c.upgrade));
        // Titles differ in length, from "Upgrade" to "Mettre à niveau"; a button of fixed width
        // could cut the longer ones off.
        EXPECT_GE(note.upgradeButton->width(), note.upgradeButton->sizeHint().width());
        // QRect::right() is the last column inside the button, so kWidth - 11 leaves the ten
        // columns from kWidth - 10 to kWidth - 1 free beside it.
        EXPECT_EQ(note.upgradeButton->geometry().right(), DisplayWindow_PushNote::kWidth - 11);
        // With its right edge fixed the button grows to the left, and a title that is too long
        // would push it out of the note.
        EXPECT_GE(note.upgradeButton->x(), 0);

        // Pictures are taken of the translated windows; the language in the file name keeps them
        // from replacing one another.
        if (QLatin1String(c.language) != QLatin1String("en")) {
            EXPECT_TRUE(saveScreenshot(&proxy, QStringLiteral("monitor-proxy-%1").arg(QLatin1String(c.language))));
            EXPECT_TRUE(saveScreenshot(&report, QStringLiteral("monitor-error-report-%1").arg(QLatin1String(c.language))));
            // The offer is set before the note is shown, and the button then has to be visible.
            // The message is passed in as finished English text, so it stays English in the
            // pictures while the button is translated.
            note.setUpgradeOffered(true);
            note.setMessage(QStringLiteral("You have exceeded the allocated quota limit. For further syncing you have to upgrade your account."));
            note.showMessage();
            EXPECT_TRUE(note.upgradeButton->isVisible());
            EXPECT_TRUE(saveScreenshot(&note, QStringLiteral("monitor-push-note-%1").arg(QLatin1String(c.language))));
        }
    }
    // The language would otherwise stay Spanish, the last row, for the tests that run after this
    // one in the same program.
    TRLocalizedStringResource::setLanguage(QStringLiteral("en"));
}

// The words of a backup started by hand, of an account without a storage
// limit, and the monitor's own window titles, in each language.
TEST(MonitorWindowLanguage, TheWordsOfABackupByHandAndOfAnUnlimitedQuotaReadInTheChosenLanguage)
{
    // The unit and the words change with the language, but the figure does not: French has "Mo",
    // while "4.72" keeps its point in all four.
    const struct {
        const char *language;
        const char *progressTitle;
        const char *unlimited;
        const char *status;
    } cases[] = {
        {"en", "Online backup progress of acc", "4.72 MB used, no storage limit", "Kavora Status"},
        {"de", "Fortschritt der Online-Sicherung von acc", "4.72 MB belegt, ohne Speichergrenze", "Kavora – Status"},
        {"fr", "Progression de la sauvegarde en ligne de acc", "4.72 Mo utilisés, sans limite de stockage", "Kavora – État"},
        {"es", "Progreso de la copia de seguridad en línea de acc", "4.72 MB usados, sin límite de almacenamiento", "Kavora – Estado"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        TRLocalizedStringResource::setLanguage(QLatin1String(c.language));
        // The account name is set into the translated sentence, at the end in each of these
        // languages.
        EXPECT_EQ(KVScheduleProgressWindow::titleFor(QStringLiteral("acc"), 0, false), text(c.progressTitle));
        // A total of 0 stands for no storage limit. The figure counts in decimal units: 4718592 /
        // 1000000 = 4.718592, shown as 4.72, where dividing by 1048576 would give 4.5.
        EXPECT_EQ(KVShownQuota::usageText(4718592, 0), text(c.unlimited));
        // Built with an empty home and no upgrade callback, and no notice is passed to it: the
        // title has to be in place from construction alone.
        KVStatusPopup popup(QString(), nullptr);
        EXPECT_EQ(popup.windowTitle(), text(c.status));
    }
    // Put back for the same reason as in the test above: the setting outlives this test.
    TRLocalizedStringResource::setLanguage(QStringLiteral("en"));
}

