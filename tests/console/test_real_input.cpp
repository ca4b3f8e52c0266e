// The main window driven as a host drives it: keys, clicks, wheel notches and drops from a file
// manager, all delivered to the window by Qt's window-system interface, never to an inner widget.
#include "tests/support/window_input.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"
#include "console/dialogs.h"
#include "console/main_window_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {
QStringList selector_items(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

void add_game(QELBingoApp& app, const QString& name, int tracks = 1) {
    auto playlist = std::make_shared<Playlist>();
    for (int i = 0; i < tracks; ++i)
        playlist->push_back({QStringLiteral("/music/%1.mp3").arg(i), QStringLiteral("Track %1").arg(i)});
    app.games().library().set(name, playlist);
}

// The window at a size where the main area scrolls, shown and ready for input.
void show_short_window(AppHarness& h) {
    h.root->setWindowState(Qt::WindowNoState);
    h.root->resize(1280, 600);
    show_for_input(h.root.get());
    pump_events(50);
}

QLabel* label_with_text(QWidget* root, const QString& text) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// Clears the selector's text the way a host does: select all, then Backspace.
void clear_selector(AppHarness& h) {
    QLineEdit* edit = h->ui().game_selector->lineEdit();
    click_on(edit);
    edit->selectAll();
    key_click(h.root.get(), Qt::Key_Backspace);
}
} // namespace

TEST(RealInput, TypeAheadFiltersOnRealKeystrokes) {
    AppHarness h;
    for (const char* n : {"Zeta Night", "Night Owls", "Caf\u00e9 Alpha"})
        add_game(*h, QString::fromUtf8(n));
    h->games().refresh_library_ui();
    show_short_window(h);
    struct Case {
        QString typed;
        QStringList offered;
    };
    const Case cases[] = {
        {"zz", {}},
        {" n", {"Zeta Night"}},
        {"night", {"Zeta Night", "Night Owls"}},
        {"a", {"Zeta Night", "Caf\u00e9 Alpha"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        clear_selector(h);
        EXPECT_EQ(selector_items(h->ui().game_selector).size(), 3) << "an empty text offers every game";
        type_text(h.root.get(), c.typed);
        EXPECT_EQ(str(h->ui().game_selector->currentText()), str(c.typed));
        EXPECT_EQ(str(selector_items(h->ui().game_selector)), str(c.offered));
        EXPECT_FALSE(h->ui().game_selector->view()->isVisible()) << "the filter never opens the list";
        EXPECT_EQ(h->ui().tree->topLevelItemCount(), 0) << "typing selects no game";
    }
}

TEST(RealInput, TheSelectorNeverCompletesWhatTheHostTypes) {
    AppHarness h;
    for (const char* n : {"Zeta Night", "Night Owls"})
        add_game(*h, n);
    h->games().refresh_library_ui();
    show_short_window(h);
    click_on(h->ui().game_selector->lineEdit());
    type_text(h.root.get(), "NIGHT");
    EXPECT_EQ(str(h->ui().game_selector->lineEdit()->text()), "NIGHT");
    EXPECT_FALSE(h->ui().game_selector->lineEdit()->hasSelectedText());
    // The typed text is the game name that DELETE GAME asks about.
    h->games().delete_game();
    ASSERT_NE(h.dialogs->last(), nullptr);
    EXPECT_EQ(str(h.dialogs->last()->text), "Delete 'NIGHT'?");
}

// A selection made with keys outlives the keys' release: what the host types next replaces it.
TEST(RealInput, TypingReplacesTheSelectorTextSelectedWithKeys) {
    AppHarness h;
    for (const char* n : {"Big Friday Mix", "Big Friday Quiz"})
        add_game(*h, n);
    h->games().refresh_library_ui();
    show_short_window(h);
    struct Case {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        const char* typed_after; // typed with the selection in place
        const char* result;
    };
    const Case cases[] = {
        {Qt::ControlModifier, Qt::Key_A, "Big Friday Quiz", "Big Friday Quiz"},
        {Qt::ShiftModifier, Qt::Key_Home, "Big Friday Quiz", "Big Friday Quiz"},
        {Qt::ShiftModifier, Qt::Key_Left, "z", "Big Friday Miz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        QLineEdit* edit = h->ui().game_selector->lineEdit();
        click_on(edit);
        edit->setText(QStringLiteral("Big Friday Mix"));
        key_click(h.root.get(), Qt::Key_End);
        key_chord(h.root.get(), c.modifiers, c.key);
        EXPECT_TRUE(edit->hasSelectedText()) << "the selection is there after the keys are up";
        type_text(h.root.get(), c.typed_after);
        EXPECT_EQ(str(edit->text()), c.result);
        EXPECT_EQ(str(selector_items(h->ui().game_selector)),
                  str(QStringList{"Big Friday Mix", "Big Friday Quiz"}.filter(QString(c.result))));
    }
}

// The real question boxes, answered by keys sent to the box's window once it is up: a host's habitual
// Enter or Space, or a clicker's Page Down, answers the reset question No; a plain question's default is
// Yes, as before.
TEST(RealInput, EnterSpaceOrAClickerNeverAnswerYesToAQuestionWhoseDefaultIsNo) {
    AppHarness h;
    show_for_input(h.root.get());
    const Dialogs qt = Dialogs::qt();
    struct Case {
        const char* name;
        Dialogs::Question ask;
        std::vector<std::pair<Qt::Key, QString>> keys;
        bool yes;
    };
    const Case cases[] = {
        {"Enter", qt.ask_yes_no_default_no, {{Qt::Key_Return, "\r"}}, false},
        {"keypad Enter", qt.ask_yes_no_default_no, {{Qt::Key_Enter, "\r"}}, false},
        {"Space", qt.ask_yes_no_default_no, {{Qt::Key_Space, " "}}, false},
        {"clicker",
         qt.ask_yes_no_default_no,
         {{Qt::Key_PageDown, {}}, {Qt::Key_PageUp, {}}, {Qt::Key_Return, "\r"}},
         false},
        {"Enter, plain question", qt.ask_yes_no, {{Qt::Key_Return, "\r"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool sent = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (sent || !box || !box->windowHandle() || !box->windowHandle()->isExposed())
                return;
            if (!box->isActiveWindow()) {
                box->activateWindow();
                return;
            }
            sent = true;
            for (const auto& [key, text] : c.keys)
                key_click(box, key, text);
        });
        poll.start();
        const bool answer =
            c.ask(h.root.get(), QStringLiteral("Stop"), QStringLiteral("Stop game and RESET session?"));
        poll.stop();
        EXPECT_TRUE(sent);
        EXPECT_EQ(answer, c.yes);
    }
}

TEST(RealInput, ClosingWithAGameNameTypedIntoTheSelectorSelectsNothingThroughAClosedConsole) {
    AppHarness h;
    add_game(*h, "Zeta Night");
    h->games().refresh_library_ui();
    show_short_window(h);
    click_on(h->ui().game_selector->lineEdit());
    type_text(h.root.get(), "Zeta Night");
    // As at exit: the console's object goes first, then its window, whose selector loses the focus
    // and reports an activation of the typed name.
    h.app.reset();
    h.root.reset();
    SUCCEED();
}

TEST(RealInput, WheelOverTheTrackTableOrHistoryScrollsOnlyThatControl) {
    AppHarness h;
    add_game(*h, "Big Night", 268);
    h->games().refresh_library_ui();
    h->ui().game_selector->setEditText("Big Night");
    h->games().on_game_selected();
    show_short_window(h);
    QScrollBar* main_bar = h->ui().main_scroll_bar;
    ASSERT_GT(main_bar->maximum(), 0);
    // The content is scrolled so that both the table and the history list are in view.
    h->ui().main_scroll_area->ensureWidgetVisible(h->ui().tree, 0, 0);
    pump_events(20);
    QWidget* over_tree = h->ui().tree->viewport();
    ASSERT_TRUE(over_tree->visibleRegion().contains(over_tree->rect().center()));

    const int main_before = main_bar->value();
    const int rows_before = h->ui().tree_scrollbar->value();
    wheel_over(over_tree, -120);
    EXPECT_EQ(main_bar->value(), main_before) << "the main area stays";
    EXPECT_GT(h->ui().tree_scrollbar->value(), rows_before) << "the table's rows move";
    wheel_over(over_tree, 120);
    EXPECT_EQ(h->ui().tree_scrollbar->value(), rows_before);
    EXPECT_EQ(main_bar->value(), main_before);

    // The empty history list has nothing to scroll, and the main area does not take the notch over.
    h->ui().main_scroll_area->ensureWidgetVisible(h->ui().history_list, 0, 0);
    pump_events(20);
    const int main_at_history = main_bar->value();
    wheel_over(h->ui().history_list->viewport(), -120);
    wheel_over(h->ui().history_list->viewport(), 120);
    EXPECT_EQ(main_bar->value(), main_at_history);
}

TEST(RealInput, WheelElsewhereScrollsTheMainAreaOneStepPerNotch) {
    AppHarness h;
    add_game(*h, "Alpha");
    add_game(*h, "Beta");
    h->games().refresh_library_ui();
    show_short_window(h);
    QScrollBar* main_bar = h->ui().main_scroll_bar;
    ASSERT_GT(main_bar->maximum(), 0);
    const int step = h->ui().main_scroll_area->viewport()->height() / 10;
    QLabel* heading = label_with_text(h.root.get(), "1. GAME LIBRARY");
    ASSERT_NE(heading, nullptr);
    struct Notch {
        QWidget* over;
        int delta;
        int expected;
    };
    const Notch notches[] = {
        {heading, -120, step},
        {heading, -240, 3 * step},
        {heading, 120, 2 * step},
        {heading, -60, 2 * step}, // less than a notch moves nothing
        {h->ui().game_selector, -120, 3 * step},
    };
    for (const Notch& n : notches) {
        wheel_over(n.over, n.delta);
        EXPECT_EQ(main_bar->value(), n.expected) << n.over->metaObject()->className() << " " << n.delta;
    }
    // The wheel over the closed selector scrolls the page; it never changes or selects a game.
    EXPECT_EQ(str(h->ui().game_selector->currentText()), "");
    EXPECT_EQ(h->ui().tree->topLevelItemCount(), 0);
}

TEST(RealInput, EveryDropOnTheWindowGoesToTheDropHandlerNeverIntoAnEntry) {
    AppHarness h;
    show_short_window(h);
    const QString picture = QDir(home_path()).filePath("Stage Photo.PNG");
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(picture, "PNG"));
    struct Target {
        const char* name;
        QWidget* widget;
    };
    const Target targets[] = {
        {"Start(s) entry", h->ui().edit_start},
        {"Fade Out entry", h->ui().edit_fade_out},
        {"game selector", h->ui().game_selector->lineEdit()},
        {"track table", h->ui().tree->viewport()},
        {"history list", h->ui().history_list->viewport()},
        {"stats bar", h->ui().lbl_song_counter},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        h->ui().main_scroll_area->ensureWidgetVisible(t.widget, 0, 0);
        pump_events(20);
        h.dialogs->shown.clear();
        // A file manager offers the file as a URL and as its text.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(picture)});
        data.setText(QUrl::fromLocalFile(picture).toString());
        EXPECT_TRUE(drop_over(t.widget, &data));
        pump_events(20);
        EXPECT_TRUE(h.dialogs->saw("yes_no", "Custom Background",
                                   "Do you want to set this image as your TV Background?"));
        EXPECT_EQ(str(h->ui().edit_start->text()), "30");
        EXPECT_EQ(str(h->ui().edit_fade_out->text()), "1.0");
        EXPECT_EQ(str(h->ui().game_selector->currentText()), "");
    }
}

// A long title must not move the buttons under it: the now-playing area keeps one height, the title is
// drawn smaller or cut there, and its whole text is in the tooltip and what a screen reader reads.
TEST(RealInput, NowPlayingKeepsOneHeightSoNoButtonMovesWhateverTheTitle) {
    AppHarness h;
    h.root->setWindowState(Qt::WindowNoState);
    h.root->resize(1280, 950);
    show_for_input(h.root.get());
    QLabel* label = h->ui().lbl_now_playing;
    QWidget* const below[] = {h->ui().btn_play_pause, h->ui().btn_next, h->ui().btn_stop, h->ui().btn_mute,
                              h->ui().btn_open_guest_screen};
    const auto places = [&] {
        QStringList out;
        for (QWidget* w : below) {
            const QRect r(w->mapTo(h.root.get(), QPoint(0, 0)), w->size());
            out << QStringLiteral("%1 %2,%3 %4x%5")
                       .arg(w->accessibleName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height());
        }
        return out;
    };
    const QStringList before = places();
    const int height = label->height();
    const QString texts[] = {
        "PLAYING: Neon",
        "PLAYING: Neon Lights Over The Harbour",
        "PLAYING: A Very Long Title That Goes On And On Past Any Single Line Of The Console (Extended Club "
        "Mix)",
        "PLAYING: An Even Longer Title That Would Take Five Lines Of The Now Playing Area At Its Own Size, "
        "Featuring Every Artist Of The Night And Their Friends (Radio Edit, Remastered Live At The Harbour "
        "Ballroom)",
        "READY",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        label->setText(text); // as playback sets it
        pump_events(50);
        EXPECT_EQ(str(places()), str(before));
        EXPECT_EQ(label->height(), height);
        EXPECT_LE(label->width(), 400);
        // What is drawn fits the area; a title that fits whole at its own size is drawn whole, at that size.
        const FittedText drawn = fit_text(text, label->font(), label->contentsRect().size(), 10);
        EXPECT_LE(static_cast<int>(drawn.lines.size()) * QFontMetrics(drawn.font).lineSpacing(),
                  label->contentsRect().height());
        for (const QString& line : drawn.lines)
            EXPECT_LE(QFontMetrics(drawn.font).horizontalAdvance(line), label->contentsRect().width())
                << str(line);
        if (label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width()) {
            EXPECT_EQ(drawn.font.pointSize(), label->font().pointSize());
        }
        if (!drawn.whole) {
            EXPECT_TRUE(drawn.lines.back().endsWith(QChar(0x2026)));
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(str(iface->text(QAccessible::Name)), str(text));
        point_at(label);
        EXPECT_TRUE(wait_until([&] { return QToolTip::isVisible() && QToolTip::text() == text; }, 3000))
            << str(QToolTip::text());
        point_at(h->ui().btn_stop);
        QToolTip::hideText();
    }
    // The longest title does not fit whole even at the smallest size: it is cut, with an ellipsis.
    EXPECT_FALSE(fit_text(texts[3], label->font(), label->contentsRect().size(), 10).whole);
}

TEST(RealInput, ChangingLabelsTellAssistiveTechnologyTheirCurrentText) {
    AppHarness h;
    show_for_input(h.root.get());
    struct Change {
        QLabel* label;
        QString text;
    };
    const Change changes[] = {
        {h->ui().lbl_song_counter, "Song: 3 / 20"},
        {h->ui().lbl_countdown, "TIMER: 12.4"},
        {h->ui().lbl_now_playing, "PLAYING: Neon"},
    };
    // A screen reader running: Qt then reports changes to the platform's accessibility bridge, which
    // the update handler stands for.
    QPlatformAccessibility* bridge = QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_NE(bridge, nullptr);
    bridge->setActive(true);
    static std::vector<std::pair<QObject*, QAccessible::Event>>* heard = nullptr;
    std::vector<std::pair<QObject*, QAccessible::Event>> events;
    heard = &events;
    QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
        if (heard)
            heard->push_back({e->object(), e->type()});
    });
    for (const Change& c : changes) {
        SCOPED_TRACE(c.text.toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.label);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(str(iface->text(QAccessible::Name)), str(c.label->text())) << "at start";
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty()) << "the label still says what it is";
        events.clear();
        c.label->setText(c.text);
        EXPECT_EQ(str(iface->text(QAccessible::Name)), str(c.text));
        bool told = false;
        for (const auto& [object, type] : events)
            told |=
                object == c.label && (type == QAccessible::NameChanged || type == QAccessible::ValueChanged);
        EXPECT_TRUE(told) << "a screen reader is told of the change";
    }
    QAccessible::installUpdateHandler(nullptr);
    heard = nullptr;
    bridge->setActive(false);
}
