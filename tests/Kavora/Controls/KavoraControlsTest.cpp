// The small controls: the message label that clears itself, the click
// catchers over an area, the hover button's cursor and icons, the round
// progress button, and the computer-name field that refuses a paste.
#include "Kavora/Controls/CustomHeaderView.h"
#include "Kavora/Controls/EventCatcherView.h"
#include "Kavora/Controls/KVAnimatedTextField.h"
#include "Kavora/Controls/KVGroundView.h"
#include "Kavora/Controls/KVMPCNameTextField.h"
#include "Kavora/Controls/NSButtonHover.h"
#include "LinkLook.h"
#include "Kavora/Controls/ProgressBarView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <utility>
#include <vector>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

class Clicks : public EventCatcherViewDelegate
{
public:
    void viewWasClicked(QMouseEvent *event) override { buttons << event->button(); }
    QList<Qt::MouseButton> buttons;
};

// A label that counts the presses it handles itself.
class CountingLabel : public QLabel
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        QLabel::mousePressEvent(event);
    }
};

void press(QWidget *widget, Qt::MouseButton button)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void key(QWidget *widget, int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        key(widget, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

void click(QWidget *widget, Qt::MouseButton button)
{
    const QPointF at(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST(KVAnimatedTextField, ANewTextStaysItsFullTimeAndTheSameTextDoesNotExtendIt)
{
    KVAnimatedTextField field;
    constexpr int interval = 300;
    field.setDisplayInterval(interval);
    QElapsedTimer clock;
    // The same text again does not restart the wait. The field is looked at
    // once its first wait is over and events have run, but before a
    // restarted wait could be: a stall past that point can hide a restart,
    // never fail a sound field. A machine so loaded that the text went
    // before its repeat tries again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        field.setAnimatedText(QString());
        field.setAnimatedText(QStringLiteral("first"));
        EXPECT_EQ(field.text(), QStringLiteral("first"));
        EXPECT_TRUE(field.isWaiting());
        clock.start();
        spinUntil([&] { return clock.elapsed() >= interval / 2; }, 10000);
        if (field.isWaiting())
            break;
    }
    ASSERT_TRUE(field.isWaiting()) << "the text went before its repeat each time";
    field.setAnimatedText(QStringLiteral("first"));
    // A coarse timer fires within a few per cent of its time; a restarted
    // wait ends no sooner than 1.4 intervals after the start.
    spinUntil([&] { return clock.elapsed() >= interval * 6 / 5; }, 10000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(field.text().isEmpty()) << "the repeat extended the wait";

    // A new text keeps its own full time.
    field.setAnimatedText(QStringLiteral("one"));
    spinUntil([&] { return false; }, 200);
    field.setAnimatedText(QStringLiteral("two"));
    clock.restart();
    ASSERT_TRUE(spinUntil([&] { return field.text().isEmpty(); }, 20000));
    EXPECT_GE(clock.elapsed(), interval * 5 / 6);

    // An empty text clears at once and waits for nothing.
    field.setAnimatedText(QStringLiteral("three"));
    field.setAnimatedText(QString());
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_FALSE(field.isWaiting());
}

TEST(EventCatcherView, APressOnTheAreaReachesTheDelegateAndTheAreaItself)
{
    CountingLabel area;
    Clicks clicks;
    auto *catcher = new EventCatcherView(&area, &clicks);
    EXPECT_EQ(area.cursor().shape(), Qt::PointingHandCursor);
    press(&area, Qt::LeftButton);
    press(&area, Qt::RightButton);
    EXPECT_EQ(clicks.buttons, (QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton}));
    EXPECT_EQ(area.presses, 2);
    // Without a delegate the area's own handling still runs.
    catcher->setDelegate(nullptr);
    press(&area, Qt::LeftButton);
    EXPECT_EQ(area.presses, 3);
    EXPECT_EQ(clicks.buttons.size(), 2);
}

TEST(BackupEventCatcherView, APressReachesTheDelegateThenTheAreaAndTheCursorStaysTheAreas)
{
    for (const bool ownCursor : {false, true}) {
        SCOPED_TRACE(ownCursor);
        CountingLabel area;
        if (ownCursor)
            area.setCursor(Qt::IBeamCursor);
        // The delegate hears the press before the area handles it.
        struct Ordered : EventCatcherViewDelegate
        {
            CountingLabel *area = nullptr;
            QList<int> pressesSeen;
            void viewWasClicked(QMouseEvent *) override { pressesSeen << area->presses; }
        } delegate;
        delegate.area = &area;
        new BackupEventCatcherView(&area, &delegate);
        EXPECT_EQ(area.testAttribute(Qt::WA_SetCursor), ownCursor) << "the catcher set a cursor of its own";
        if (ownCursor)
            EXPECT_EQ(area.cursor().shape(), Qt::IBeamCursor);
        press(&area, Qt::LeftButton);
        press(&area, Qt::LeftButton);
        EXPECT_EQ(delegate.pressesSeen, (QList<int>{0, 1}));
        EXPECT_EQ(area.presses, 2);
    }
}

namespace {

// The colour at a point of the figure as drawn at a progress.
QColor drawnAt(int progress, QPoint point)
{
    ProgressBarView view;
    view.resize(view.sizeHint());
    view.setProgress(progress);
    return view.grab().toImage().pixelColor(point);
}

class CountingProgress : public ProgressBarView
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        ProgressBarView::paintEvent(event);
    }
};

} // namespace

// The value is kept within 0..100, and the ring fills clockwise from
// twelve o'clock: the points on the ring at three, six and nine o'clock are
// coloured once the value has passed them.
TEST(ProgressBarView, TheValueIsClampedAndTheRingFillsClockwiseFromTheTop)
{
    const struct
    {
        int set, kept;
    } values[] = {{-20, 0}, {0, 0}, {37, 37}, {100, 100}, {250, 100}};
    for (const auto &v : values) {
        ProgressBarView view;
        view.setProgress(50);
        view.setProgress(v.set);
        EXPECT_EQ(view.progress(), v.kept) << v.set;
    }

    ProgressBarView probe;
    const QSize size = probe.sizeHint();
    const QColor ring = probe.textColor();
    // The middle of the 3-wide ring, off the seams of the sector's edges.
    const int middle = (ProgressBarView::kOuterRadius + ProgressBarView::kInnerRadius) / 2;
    const QPoint centre(size.width() / 2, size.height() / 2);
    const QPoint three = centre + QPoint(middle, 2);
    const QPoint six = centre + QPoint(-2, middle);
    const QPoint nine = centre + QPoint(-middle, -2);
    const struct
    {
        int progress;
        bool three, six, nine;
    } rings[] = {{0, false, false, false},  {20, false, false, false}, {30, true, false, false},
                 {55, true, true, false},   {80, true, true, true},    {100, true, true, true}};
    for (const auto &r : rings) {
        SCOPED_TRACE(r.progress);
        EXPECT_EQ(drawnAt(r.progress, three) == ring, r.three);
        EXPECT_EQ(drawnAt(r.progress, six) == ring, r.six);
        EXPECT_EQ(drawnAt(r.progress, nine) == ring, r.nine);
    }
}

// A new value is drawn without its owner asking.
TEST(ProgressBarView, ANewValueRedrawsTheFigure)
{
    CountingProgress view;
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.paints > 0; }, 5000));
    spinUntil([] { return false; }, 50);
    const int before = view.paints;
    view.setProgress(45);
    EXPECT_TRUE(spinUntil([&] { return view.paints > before; }, 5000)) << "the figure kept its old value";
}

TEST(NSButtonHover, TheHandAndTheHoverIconFollowTheTag)
{
    const struct
    {
        int tag;
        bool enabled;
        Qt::CursorShape cursor;
    } cases[] = {{NSButtonHover::kNoHandWhenDisabled, false, Qt::ArrowCursor},
                 {NSButtonHover::kNoHandWhenDisabled, true, Qt::PointingHandCursor},
                 {0, false, Qt::PointingHandCursor},
                 {0, true, Qt::PointingHandCursor}};
    for (const auto &c : cases) {
        NSButtonHover button(QStringLiteral("b"));
        button.setTag(c.tag);
        button.setEnabled(c.enabled);
        EXPECT_EQ(button.cursor().shape(), c.cursor) << c.tag << " " << c.enabled;
    }

    QPixmap normalPixmap(8, 8);
    normalPixmap.fill(Qt::white);
    QPixmap hoverPixmap(8, 8);
    hoverPixmap.fill(Qt::red);
    const QIcon normal(normalPixmap);
    const QIcon hovered(hoverPixmap);
    for (const int tag : {NSButtonHover::kSwapsImageOnHover, 0}) {
        NSButtonHover button(QStringLiteral("b"));
        button.setTag(tag);
        button.setHoverIcons(normal, hovered);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&button, &enter);
        EXPECT_EQ(button.icon().cacheKey(), (tag == NSButtonHover::kSwapsImageOnHover ? hovered : normal).cacheKey()) << tag;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        EXPECT_EQ(button.icon().cacheKey(), normal.cacheKey()) << tag;
    }
}

// A plain button and a hover button made links look and act alike: the
// link colour, underlined, the hand, flat, and Return never presses them,
// not even one that was the default button.
TEST(NSButtonHover, EveryButtonMadeALinkIsDrawnAndActsAlike)
{
    QPushButton plain(QStringLiteral("Was a push button"));
    plain.setAutoDefault(true);
    plain.setDefault(true);
    NSButtonHover hover;
    NSButtonHover::setHyperlinkWithTextField(&plain, QStringLiteral("Online Help"));
    NSButtonHover::setHyperlinkWithTextField(&hover, QStringLiteral("Online Help"));
    NSButtonHover *made = NSButtonHover::linkButton("Online Help", "made");
    std::unique_ptr<NSButtonHover> owned(made);
    const LinkLook reference = linkLookOf(&hover);
    EXPECT_EQ(reference.text, QColor(39, 108, 186));
    for (QPushButton *button : {static_cast<QPushButton *>(&plain), static_cast<QPushButton *>(&hover),
                                static_cast<QPushButton *>(made)}) {
        SCOPED_TRACE(button->metaObject()->className());
        EXPECT_EQ(button->text(), QStringLiteral("Online Help"));
        const LinkLook look = linkLookOf(button);
        EXPECT_EQ(look.text, reference.text);
        EXPECT_TRUE(look.underlined);
        EXPECT_TRUE(look.hand);
        EXPECT_TRUE(look.flat);
        EXPECT_FALSE(look.pressedByReturn);
    }
}

// Each way a desktop pastes into a field leaves the name as typed and the
// clipboard and selection as they were; typing still goes in. (A middle
// click pastes the selection, which only a display with one offers; the
// settings page's end-to-end test clicks it on a real display.)
TEST(KVMPCNameTextField, EveryPasteIsRefusedAndTheClipboardIsKept)
{
    QClipboard *clipboard = QApplication::clipboard();
    KVMPCNameTextField field;
    field.show();
    type(&field, QStringLiteral("Office"));
    ASSERT_EQ(field.text(), QStringLiteral("Office"));
    clipboard->setText(QStringLiteral("Pasted"));
    if (clipboard->supportsSelection())
        clipboard->setText(QStringLiteral("Selected"), QClipboard::Selection);

    const struct
    {
        const char *route;
        std::function<void()> paste;
    } routes[] = {
        {"Ctrl+V", [&] { key(&field, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [&] { key(&field, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"middle click", [&] { click(&field, Qt::MiddleButton); }},
        {"drop", [&] {
             QMimeData data;
             data.setText(QStringLiteral("Dropped"));
             const QPointF at(4, 4);
             QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&field, &enter);
             QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&field, &drop);
         }},
    };
    for (const auto &route : routes) {
        field.setText(QStringLiteral("Office"));
        route.paste();
        QCoreApplication::processEvents();
        EXPECT_EQ(field.text(), QStringLiteral("Office")) << route.route;
        EXPECT_EQ(clipboard->text(), QStringLiteral("Pasted")) << route.route;
        if (clipboard->supportsSelection())
            EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("Selected")) << route.route;
    }
    EXPECT_FALSE(field.acceptDrops());

    // The context menu keeps its other entries; none of them pastes.
    const std::unique_ptr<QMenu> menu(field.createNameContextMenu());
    QStringList entries;
    for (QAction *action : menu->actions()) {
        entries << action->text();
        if (action->isEnabled())
            action->trigger();
    }
    EXPECT_FALSE(field.text().contains(QStringLiteral("Pasted"))) << qPrintable(entries.join(u','));
    EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(), [](const QString &entry) {
        return entry.startsWith(QLineEdit::tr("&Copy"));
    })) << qPrintable(entries.join(u','));
    EXPECT_EQ(clipboard->text(), QStringLiteral("Pasted"));
    field.setText(QStringLiteral("Office"));

    type(&field, QStringLiteral("-2"));
    EXPECT_EQ(field.text(), QStringLiteral("Office-2"));
}

namespace {

// A sorting list of three names under the header the application gives it.
struct SortingList
{
    SortingList()
    {
        // The second column orders the names otherwise than the first.
        const std::pair<const char *, const char *> rows[] = {{"beta", "1"}, {"alpha", "3"}, {"gamma", "2"}};
        for (const auto &[name, rank] : rows)
            model.appendRow({new QStandardItem(QString::fromLatin1(name)), new QStandardItem(QString::fromLatin1(rank))});
        CustomHeaderView::placeOn(&list);
        list.setModel(&model);
        list.header()->setStretchLastSection(false);
        list.header()->setSectionResizeMode(QHeaderView::Interactive);
        list.setSortingEnabled(true);
        list.sortByColumn(0, Qt::AscendingOrder);
        list.resize(400, 200);
        list.show();
    }
    QStringList names() const
    {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.item(row)->text();
        return shown;
    }
    // One event as a display delivers it, stamped with its time.
    void send(QEvent::Type type, QPoint at, quint64 ms = 0)
    {
        QWidget *area = list.header()->viewport();
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), area->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
        event.setTimestamp(ms);
        QApplication::sendEvent(area, &event);
    }
    // What a display delivers for quick clicks 100 ms apart: it turns every
    // second press into a double click and, having delivered one, starts
    // afresh, so a third press comes as a plain press.
    void quickClicks(QPoint at, int count, quint64 fromMs = 0)
    {
        for (int n = 0; n < count; ++n) {
            const quint64 ms = fromMs + quint64(n) * 100;
            send(n % 2 == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, ms);
            send(QEvent::MouseButtonRelease, at, ms + 20);
        }
    }
    void doubleClick(QPoint at) { quickClicks(at, 2); }
    QPoint onColumn(int column) const
    {
        return QPoint(list.header()->sectionViewportPosition(column) + 20, list.header()->height() / 2);
    }
    QStandardItemModel model;
    QTreeView list;
};

} // namespace

TEST(CustomHeaderView, ADoubleClickOrTripleClickSortsOnceAsItsFirstClick)
{
    struct Clicks
    {
        int column;
        int count;
        quint64 fromMs;
    };
    struct Case
    {
        const char *what;
        std::vector<Clicks> gestures;
        int sorts;
        int section;
        Qt::SortOrder order;
        QStringList names;
    };
    const QStringList descending{"gamma", "beta", "alpha"};
    const QStringList ascending{"alpha", "beta", "gamma"};
    const Case cases[] = {
        {"a click", {{0, 1, 0}}, 1, 0, Qt::DescendingOrder, descending},
        {"a double click", {{0, 2, 0}}, 1, 0, Qt::DescendingOrder, descending},
        {"a quick triple click", {{0, 3, 0}}, 1, 0, Qt::DescendingOrder, descending},
        {"four quick clicks", {{0, 4, 0}}, 1, 0, Qt::DescendingOrder, descending},
        // The gesture ends with the double-click interval: a later click sorts.
        {"a triple click, then a click 5 s later", {{0, 3, 0}, {0, 1, 5300}}, 2, 0, Qt::AscendingOrder, ascending},
        // A quick press on another column is a click of its own.
        {"a double click, then a quick click on the next column", {{0, 2, 0}, {1, 1, 200}}, 2, 1, Qt::AscendingOrder, {"beta", "gamma", "alpha"}},
    };
    for (const Case &c : cases) {
        SortingList sorting;
        QHeaderView *header = sorting.list.header();
        ASSERT_EQ(sorting.names(), ascending);
        int sorts = 0;
        int doubleClicked = 0;
        QObject::connect(header, &QHeaderView::sortIndicatorChanged, [&] { ++sorts; });
        QObject::connect(header, &QHeaderView::sectionDoubleClicked, [&] { ++doubleClicked; });
        for (const Clicks &g : c.gestures)
            sorting.quickClicks(sorting.onColumn(g.column), g.count, 100000 + g.fromMs);
        EXPECT_EQ(sorts, c.sorts) << c.what;
        EXPECT_EQ(header->sortIndicatorSection(), c.section) << c.what;
        EXPECT_EQ(header->sortIndicatorOrder(), c.order) << c.what;
        EXPECT_EQ(doubleClicked, 0) << c.what;
        EXPECT_EQ(sorting.names(), c.names) << c.what;
    }
}

TEST(CustomHeaderView, ADoubleClickOnAColumnsEdgeFitsNoColumn)
{
    SortingList sorting;
    QHeaderView *header = sorting.list.header();
    EXPECT_NE(qobject_cast<CustomHeaderView *>(header), nullptr);
    EXPECT_EQ(CustomHeaderView::placeOn(&sorting.list), header) << "a list keeps the header it has";
    ASSERT_EQ(sorting.names(), (QStringList{"alpha", "beta", "gamma"}));
    int handleDoubleClicked = 0;
    QObject::connect(header, &QHeaderView::sectionHandleDoubleClicked, [&] { ++handleDoubleClicked; });

    // A double click on the edge between two columns leaves the width the
    // user gave the column.
    header->resizeSection(0, 30);
    const QPoint onEdge(header->sectionViewportPosition(0) + header->sectionSize(0) - 1, header->height() / 2);
    sorting.doubleClick(onEdge);
    EXPECT_EQ(header->sectionSize(0), 30);
    EXPECT_EQ(handleDoubleClicked, 0);
    EXPECT_EQ(sorting.names(), (QStringList{"alpha", "beta", "gamma"})) << "a press on the edge sorts nothing";
}

namespace {

// The pointer's place on the screen is its own: it does not follow a
// window that moves under it.
void sendMouse(QWidget *to, QEvent::Type type, const QPoint &at, const QPoint &onScreen, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(onScreen), button, held, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

} // namespace

// The ground drags its window: a left press on it, or on a view on it that
// takes no press (a label), moves the window with the pointer; from the
// lower right corner it resizes it, never past the window's minimum and
// maximum size. A press a control takes, or another button, drags nothing.
// Without a window manager to do it the ground follows the pointer itself.
// A press that falls through to the ground leaves the keyboard focus in the
// field she types in.
TEST(KVGroundView, APressOnTheGroundMovesOrResizesItsWindowWithinItsSizes)
{
    QWidget window;
    window.setMinimumSize(200, 150);
    window.setMaximumSize(400, 300);
    auto *ground = new KVGroundView(&window);
    auto *label = new QLabel(QStringLiteral("A page's text"), ground);
    auto *button = new QPushButton(QStringLiteral("Backup Now"), ground);
    auto *field = new QLineEdit(ground);
    auto *inside = new QVBoxLayout(ground);
    inside->addWidget(label);
    inside->addWidget(button);
    inside->addWidget(field);
    inside->addStretch(1);
    auto *outside = new QVBoxLayout(&window);
    outside->setContentsMargins(0, 0, 0, 0);
    outside->addWidget(ground);
    window.resize(300, 200);
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isVisible() && ground->size() == QSize(300, 200); }));
    window.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return window.isActiveWindow(); }));
    EXPECT_EQ(ground->resizeRect(), QRect(284, 184, 16, 16));

    struct Case
    {
        const char *name;
        QWidget *pressed;
        QPoint at; // in the pressed widget
        Qt::MouseButton button;
        QPoint by; // the pointer's way after the press
        KVGroundView::Drag drag;
        QPoint position;
        QSize size;
    };
    const QPoint start = window.pos();
    const QList<Case> cases{
        {"a press on a label moves", label, QPoint(5, 5), Qt::LeftButton, QPoint(30, 20), KVGroundView::Drag::Move, start + QPoint(30, 20),
         QSize(300, 200)},
        {"a press on the ground moves", ground, QPoint(150, 190), Qt::LeftButton, QPoint(-30, -20), KVGroundView::Drag::Move, start,
         QSize(300, 200)},
        {"the corner resizes, up to the maximum", ground, QPoint(292, 192), Qt::LeftButton, QPoint(500, 500), KVGroundView::Drag::Resize, start,
         QSize(400, 300)},
        {"and down to the minimum", ground, QPoint(392, 292), Qt::LeftButton, QPoint(-500, -500), KVGroundView::Drag::Resize, start,
         QSize(200, 150)},
        {"a button takes its own press", button, QPoint(5, 5), Qt::LeftButton, QPoint(40, 40), KVGroundView::Drag::None, start, QSize(200, 150)},
        {"another button drags nothing", ground, QPoint(50, 140), Qt::RightButton, QPoint(40, 40), KVGroundView::Drag::None, start,
         QSize(200, 150)},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QPoint pressed = each.pressed->mapToGlobal(each.at);
        sendMouse(each.pressed, QEvent::MouseButtonPress, each.at, pressed, each.button, each.button);
        EXPECT_EQ(ground->currentDrag(), each.drag);
        // The pointer's moves go to the ground once it took the press.
        const QPoint from = each.pressed == ground ? each.at : each.pressed->mapTo(ground, each.at);
        sendMouse(ground, QEvent::MouseMove, from + each.by / 2, pressed + each.by / 2, Qt::NoButton, each.button);
        sendMouse(ground, QEvent::MouseMove, from + each.by, pressed + each.by, Qt::NoButton, each.button);
        sendMouse(ground, QEvent::MouseButtonRelease, from + each.by, pressed + each.by, each.button, Qt::NoButton);
        EXPECT_EQ(ground->currentDrag(), KVGroundView::Drag::None);
        EXPECT_EQ(window.pos(), each.position);
        EXPECT_EQ(window.size(), each.size);
    }

    // Through the window, where a press decides the keyboard focus.
    for (QWidget *pressed : {static_cast<QWidget *>(label), static_cast<QWidget *>(ground)}) {
        SCOPED_TRACE(pressed->metaObject()->className());
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        const QPoint at = pressed->mapTo(&window, QPoint(3, 3));
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(at), QPointF(window.mapToGlobal(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(window.windowHandle(), &event);
        }
        EXPECT_EQ(QApplication::focusWidget(), field) << "the press took the focus from the field";
    }
}
