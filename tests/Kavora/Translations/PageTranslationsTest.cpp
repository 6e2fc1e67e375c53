// Every text a person meets on the application's pages follows the chosen
// language: each page is built in English and again in French, German and
// Spanish, and a text left the same is reported unless it reads the same in
// that language (a product name, a word both languages share).
#include "Kavora/Restore/AdoptAnotherComputerViewController.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/ArchiveCleanup/ArchiveCleanupWindowController.h"
#include "Kavora/Backup/BackupView.h"
#include "CommonSources/AppModels/KVLanguageTranslator.h"
#include "CommonSources/ProxyWindow/KVProxyController.h"
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/LocalBackup/NetworkDriveBackupSetView.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreView.h"
#include "tests/Support/QtPrinters.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/DevarEreze/SelectiveSyncViewController.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "Kavora/DevarEreze/SyncLoginWindow.h"
#include "Kavora/DevarEreze/SyncViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Shell/TabView.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <memory>

namespace {

// The texts of a widget and of everything in it, in the order they were made.
QStringList textsOf(QWidget *root)
{
    // The test compares two such lists by position, so empty texts are added as well: leaving one
    // out would shift what follows.
    QStringList texts;
    const auto add = [&texts](const QString &text) { texts << text; };
    // findChildren() searches all levels below root but leaves out root itself, which is therefore
    // put first.
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(widgets)) {
        add(w->windowTitle());
        add(w->toolTip());
        if (auto *label = qobject_cast<QLabel *>(w))
            add(label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(button->text());
        if (auto *menu = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < menu->count(); ++i)
                add(menu->itemText(i));
        if (auto *field = qobject_cast<QLineEdit *>(w))
            add(field->placeholderText());
        if (auto *number = qobject_cast<QAbstractSpinBox *>(w); number && qobject_cast<QSpinBox *>(w))
            add(static_cast<QSpinBox *>(w)->suffix());
        if (auto *box = qobject_cast<QGroupBox *>(w))
            add(box->title());
        if (auto *tabs = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs->tabText(i));
        // A column without a header item adds an empty text, so that it still holds its place in
        // the list.
        if (auto *table = qobject_cast<QTableWidget *>(w))
            for (int i = 0; i < table->columnCount(); ++i)
                add(table->horizontalHeaderItem(i) ? table->horizontalHeaderItem(i)->text() : QString());
        if (auto *list = qobject_cast<QListWidget *>(w))
            for (int i = 0; i < list->count(); ++i)
                add(list->item(i)->text());
    }
    return texts;
}

// A page as the application builds it; the holder keeps its controller.
struct Page
{
    // Shown in the trace of a failure, to tell which page it came from.
    const char *name;
    // Builds the page anew on each call, so the texts are in the language set just before the
    // call.
    std::function<QStringList()> texts;
};

// For widgets that need no controller and can be made without arguments. The widget lives for this
// call only and is not shown.
template <typename Widget>
QStringList widgetTexts()
{
    Widget widget;
    return textsOf(&widget);
}

QList<Page> pages()
{
    // Captured by value below, because the page functions run after pages() has returned.
    const auto none = [](const QVariantMap &) {};
    return {
        {"settings", [none] {
             SettingsViewController settings(none, QStringLiteral("acc"), QStringLiteral("alice"));
             // Declared after the controller and so deleted before it, while the controller still
             // exists; the other pages that hold their view this way keep the same order.
             std::unique_ptr<QWidget> view(settings.view());
             return textsOf(view.get());
         }},
        {"scheduler", [none] {
             SchedulerController scheduler(none, QStringLiteral("acc"), true);
             std::unique_ptr<QWidget> view(scheduler.view());
             // The form is read twice, as it first stands and with the restore schedule chosen,
             // and both readings are returned one after the other. The entry is found by its tag
             // and not by its title, which differs from language to language.
             QStringList texts = textsOf(view.get());
             // The restore schedule titles the form its own way.
             scheduler.view()->mBackupTypePopUpButton->setCurrentIndex(
                 scheduler.view()->mBackupTypePopUpButton->findData(SchedulerView::kRestoreTag));
             return texts + textsOf(view.get());
         }},
        {"logs", [] {
             LogViewController logs;
             std::unique_ptr<QWidget> view(logs.view());
             return textsOf(view.get());
         }},
        {"devar-ereze", [] {
             SyncViewController sync(QStringLiteral("acc"));
             std::unique_ptr<QWidget> view(sync.view());
             return textsOf(view.get());
         }},
        {"devar-ereze-sign-in", [] {
             SyncLoginWindow window(QStringLiteral("acc"));
             return textsOf(&window);
         }},
        {"selective-sync", [] {
             SelectiveSyncViewController selection(QStringLiteral("/nonexistent/list.plist"));
             return textsOf(selection.window());
         }},
        {"archive-cleanup", [] {
             ArchiveCleanupWindowController cleanup({}, nullptr);
             // Both windows of the cleanup are read, the options first, so that the joined list
             // has the same order in each language.
             return textsOf(cleanup.optionsWindow()) + textsOf(cleanup.listWindow());
         }},
        {"tab-list", widgetTexts<TabView>},
        {"sign-in", widgetTexts<LoginView>},
        {"backup", widgetTexts<BackupView>},
        {"progress", widgetTexts<ProgressView>},
        {"local-backup", widgetTexts<LocalBackupView>},
        {"network-drives", widgetTexts<NetworkDriveBackupSetView>},
        {"proxy-settings", widgetTexts<KVProxyController>},
        {"restore", widgetTexts<RestoreView>},
        {"adopt-computer", [] {
             AdoptAnotherComputerViewController adopt;
             // The window is opened before its texts are read and hidden again afterwards, before
             // the controller goes away at the end of the function.
             adopt.showChoiceWindow();
             QStringList texts = textsOf(adopt.window());
             adopt.window()->hide();
             // The failure sentences with the reason the tool gave.
             return texts << AdoptAnotherComputerViewController::adoptFailureText(QStringLiteral("network is unreachable"), QString())
                          << AdoptAnotherComputerViewController::linkCreateFailureText(QStringLiteral("quota exceeded"));
         }},
        {"size-units", [] {
             // These texts come from formatting functions and not from a widget. The sizes are
             // spread over the units: the second list holds 10 bytes, 2 KiB, 5 MiB, 3 GiB and 2
             // TiB, written as shifts by 20, 30 and 40 bits.
             QStringList texts;
             for (quint64 bytes : {0ULL, 999ULL, 1500ULL, 2500000ULL, 3000000000ULL})
                 texts << TRUtility::formatedFileSizeAsString(QVariant::fromValue(bytes));
             for (quint64 bytes : {10ULL, 2048ULL, 5ULL << 20, 3ULL << 30, 2ULL << 40})
                 texts << TRUtility::formatedFileSizeAsStringWithDecimalTruncated(QVariant::fromValue(bytes));
             return texts;
         }},
    };
}

// Texts that read the same in the language: names, and words both share.
bool readsTheSame(const QString &code, const QString &text)
{
    // Entries are compared with the whole text, which is why "Computer" and "Computer:" both stand
    // here. A word belongs under a language only if its correct translation is spelled like the
    // English; otherwise a missing translation would go unnoticed.
    static const QHash<QString, QStringList> shared{
        {QStringLiteral("fr"), {QStringLiteral("Exclusions"), QStringLiteral("Notifications"), QStringLiteral("Destination"),
                                QStringLiteral("OK"), QStringLiteral("Version %1")}},
        {QStringLiteral("de"), {QStringLiteral("Computer:"), QStringLiteral("Computer"), QStringLiteral("System"), QStringLiteral("Name"), QStringLiteral("Details"), QStringLiteral("Status"),
                                QStringLiteral("Upgrade"), QStringLiteral("OK"), QStringLiteral("Port:"), QStringLiteral("Version %1")}},
        {QStringLiteral("es"), {QStringLiteral("General"), QStringLiteral("No")}}};
    // Accepted in each language. "acc" is the account name that pages() hands to the controllers,
    // so it is data and not a text to translate.
    static const QStringList names{QStringLiteral("Kavora"), QStringLiteral("Devar Ereze"), QStringLiteral("Google Workspace"),
                                   QStringLiteral("Microsoft 365"), QStringLiteral("acc")};
    // Size units German and Spanish share with English (the whole-number
    // sizes write the unit right after the number).
    static const QHash<QString, QRegularExpression> units{{QStringLiteral("de"), QRegularExpression(QStringLiteral("^[0-9.]+ ?[KMGT]?B$"))},
                                                          {QStringLiteral("es"), QRegularExpression(QStringLiteral("^[0-9.]+ ?([KMGT]?B|bytes)$"))}};
    // A text without two neighbouring Latin letters has no word to translate: "10", "%1" or "-"
    // pass at once. "3 GB" does not, and goes on to the unit patterns, which accept it for German
    // and Spanish; French has no pattern, so there the same text is reported.
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2}"));
    // The contains() check on units is needed: for a language without an entry, value() gives an
    // empty pattern, and an empty pattern matches any text. For shared no check is needed, as a
    // missing entry is just an empty list.
    return !text.contains(letters) || names.contains(text) || shared.value(code).contains(text)
        || (units.contains(code) && units.value(code).match(text).hasMatch());
}

class PageTranslations : public ::testing::TestWithParam<const char *>
{
protected:
    // The language is set for the whole process. Resetting it here, and not at the end of a test,
    // also covers a test that an ASSERT has ended early.
    void TearDown() override { TRLocalizedStringResource::setLanguage(QString()); }
    // Made anew for each test and before its body runs, so the pages are built with alice as the
    // user and not with whoever runs the tests.
    AppTestEnvironment environment;
};

TEST_P(PageTranslations, EveryTextOfEveryPageIsInTheLanguage)
{
    KVLanguageTranslator::install();
    const QString code = QLatin1String(GetParam());
    for (const Page &page : pages()) {
        SCOPED_TRACE(page.name);
        // The empty code selects English. It has to be set for each page, since the round before
        // left the translated language in place.
        TRLocalizedStringResource::setLanguage(QString());
        const QStringList english = page.texts();
        TRLocalizedStringResource::setLanguage(code);
        const QStringList translated = page.texts();
        // An ASSERT because the loop below uses one index for both lists and would run past the
        // end of a shorter one. It ends the test, so the pages after this one are not compared.
        ASSERT_EQ(english.size(), translated.size()) << "the page is built alike in both languages";
        // Gathers the failures of a page, each text once. In German, "Status" equal to "Status" is
        // skipped because readsTheSame() lists it, while an unlisted word equal in both lists is
        // added.
        QStringList untranslated;
        for (qsizetype i = 0; i < english.size(); ++i)
            if (!english.at(i).isEmpty() && english.at(i) == translated.at(i) && !readsTheSame(code, english.at(i))
                && !untranslated.contains(english.at(i)))
                untranslated << english.at(i);
        // An EXPECT, so that the remaining pages are still checked and one run reports the gaps of
        // them all.
        EXPECT_TRUE(untranslated.isEmpty()) << qPrintable(untranslated.join(QStringLiteral("\n")));
    }
}

// English is left out, as it would be compared with itself and nearly all its texts would be
// reported.
INSTANTIATE_TEST_SUITE_P(Languages, PageTranslations, ::testing::Values("fr", "de", "es"));

// The Account tab in the settings page, in each language: no button of it
// is squeezed below its text in the settings column.
class AccountTabInEachLanguage : public PageTranslations
{
};

// Inherits the environment and the language reset from the fixture above and adds only its own
// list of languages.
TEST_P(AccountTabInEachLanguage, NoButtonIsNarrowerThanItsText)
{
    KVLanguageTranslator::install();
    const QString code = QLatin1String(GetParam());
    // Set before the controller is made, so that the page is built with the texts whose widths are
    // to be measured.
    TRLocalizedStringResource::setLanguage(code);
    SettingsViewController settings([](const QVariantMap &) {}, QStringLiteral("acc"), QStringLiteral("alice"));
    std::unique_ptr<QWidget> view(settings.view());
    // The fixed width makes the test meaningful: a wider window could give a long label room that
    // it would lack here. The view is then shown so that its layouts give the buttons real widths.
    view->resize(700, 600);
    view->show();
    auto *tab = view->findChild<QAbstractButton *>(QStringLiteral("accountTabButton"));
    ASSERT_NE(tab, nullptr);
    tab->click();
    // Lets the layout requests posted by the click run, so that the widths below are those of the
    // opened tab.
    QApplication::processEvents();
    auto *account = view->findChild<QWidget *>(QStringLiteral("accountSettingsView"));
    ASSERT_NE(account, nullptr);
    const QList<QAbstractButton *> buttons = account->findChildren<QAbstractButton *>();
    // Without this the loop would pass on an empty list and check nothing.
    ASSERT_FALSE(buttons.isEmpty());
    // Buttons hidden within the view are passed over, as their width need not come from a finished
    // layout. For the others the preferred width is the lower limit: 110 pixels for a button that
    // asks for 120 fails.
    for (QAbstractButton *button : buttons)
        if (button->isVisibleTo(view.get()))
            EXPECT_GE(button->width(), button->sizeHint().width()) << qPrintable(button->text());
    // Comes after the measuring because saveScreenshot() enlarges the view from 700 to at least
    // 900 pixels, which would give the buttons more room.
    EXPECT_TRUE(saveScreenshot(view.get(), QStringLiteral("settings-account-tab-%1").arg(code.isEmpty() ? QStringLiteral("en") : code)));
}

// Here the empty code is included, so the English page is measured too; its picture is saved under
// "en".
INSTANTIATE_TEST_SUITE_P(Languages, AccountTabInEachLanguage, ::testing::Values("", "fr", "de", "es"));

} // namespace
