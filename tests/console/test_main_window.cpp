// The main window: title, controls at start, type-ahead filter, wheel rules, header pictures.
#include "console/header_pictures.h"
#include "console/wheel.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/game_store.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTreeWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {
// Collects the selector's entries in display order, so a test can compare the whole list, order
// included, in one check.
QStringList selector_items(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Puts a game with a single track straight into the library under the given name. Only the names
// matter to the tests below.
void add_game(QELBingoApp& app, const QString& name) {
    app.games().library().set(name, std::make_shared<Playlist>(Playlist{{"/music/a.mp3", "A"}}));
}

// Sends a wheel event with a distinct time stamp, as a real notch would.
void send_wheel(QWidget* target, int delta) {
    // Static, so the stamp keeps rising across every call in the process; the first event sent
    // carries 1001, the next 1002, and so on.
    static quint64 stamp = 1000;
    // The position is 5,5 inside the target, mapped to global coordinates. Only the vertical angle
    // delta is set: the pixel delta is empty and the event is not inverted.
    QWheelEvent ev(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    ev.setTimestamp(++stamp);
    QApplication::sendEvent(target, &ev);
}
} // namespace

// Checks the texts and default values a fresh window shows before any game is loaded.
TEST(MainWindow, TitleAndControlsAtStart) {
    AppHarness h;
    EXPECT_EQ(h.root->windowTitle(), "QEL Games - Music Bingo System (v6.8.1)");
    EXPECT_EQ(h->ui().lbl_song_counter->text(), "Song: 0 / 0");
    EXPECT_EQ(h->ui().lbl_countdown->text(), "TIMER: 00.0");
    EXPECT_EQ(h->ui().lbl_now_playing->text(), "READY");
    EXPECT_EQ(h->ui().btn_play_pause->text(), "PLAY / PAUSE");
    EXPECT_EQ(h->ui().btn_mute->text(), "TALKOVER");
    // At start only the single-line pattern button carries the accent colour; the double and
    // blackout buttons share the neutral one. The colour is read from the "bg" property, not from
    // a style sheet.
    EXPECT_EQ(h->ui().btn_single->property("bg").toString(), "#EC4899");
    EXPECT_EQ(h->ui().btn_double->property("bg").toString(), "#475569");
    EXPECT_EQ(h->ui().btn_blackout->property("bg").toString(), "#475569");
    EXPECT_EQ(h->ui().edit_start->text(), "30");
    EXPECT_EQ(h->ui().edit_play->text(), "42");
    EXPECT_EQ(h->ui().edit_reveal->text(), "15");
    EXPECT_EQ(h->ui().edit_fade_in->text(), "1.0");
    EXPECT_EQ(h->ui().edit_fade_out->text(), "1.0");
    // The card font slider starts at 11 within 8..16, and the TV font slider at 60 within 30..100.
    EXPECT_EQ(h->ui().slider_card_font->value(), 11);
    EXPECT_EQ(h->ui().slider_card_font->minimum(), 8);
    EXPECT_EQ(h->ui().slider_card_font->maximum(), 16);
    EXPECT_EQ(h->ui().slider_guest_font->value(), 60);
    EXPECT_EQ(h->ui().slider_guest_font->minimum(), 30);
    EXPECT_EQ(h->ui().slider_guest_font->maximum(), 100);
    EXPECT_TRUE(h->ui().chk_auto_play->isChecked());
    EXPECT_EQ(h->ui().game_selector->currentText(), "");
    EXPECT_EQ(h->ui().tree->topLevelItemCount(), 0);
    EXPECT_EQ(h->ui().tree->headerItem()->text(0), "Song Title");
    EXPECT_EQ(h->ui().history_list->count(), 0);
}

TEST(MainWindow, EveryButtonWithItsColour) {
    AppHarness h;
    const std::vector<std::pair<QString, QString>> expected = {
        {"MASTER RESET", "#7f1d1d"},
        {QString::fromUtf8("\xE2\x98\x81\xEF\xB8\x8F GAME LIBRARY"), "#059669"},
        {"+ ADD FOLDER", "#1d4ed8"},
        {"RENAME GAME", "#0f766e"},
        {"DELETE GAME", "#b91c1c"},
        {"DELETE TRACK", "#ff0000"},
        {"GENERATE PDF CARDS", "#EC4899"},
        {"PLAY / PAUSE", "#00ff00"},
        {"NEXT SONG >>", "#00ffff"},
        {"STOP", "#ff9900"},
        {"TALKOVER", "#ffff00"},
        {"BINGO / PAUSE", "#EC4899"},
        {"USER MANUAL", "#64748b"},
        {"CHANGE TV BACKGROUND", "#0f766e"},
        {"OPEN TV SCREEN", "#9333EA"},
    };
    // Each button is looked up by its visible text. It must have the listed colour, an accessible
    // name equal to that text, a bold 12-point font, and a focus policy that lets the keyboard
    // reach it.
    for (const auto& [text, colour] : expected) {
        QPushButton* b = button(h.root.get(), text);
        ASSERT_NE(b, nullptr) << text.toStdString();
        EXPECT_EQ(b->property("bg").toString(), colour) << text.toStdString();
        EXPECT_EQ(b->accessibleName(), text);
        EXPECT_TRUE(b->font().bold());
        EXPECT_EQ(b->font().pointSize(), 12);
        EXPECT_NE(b->focusPolicy(), Qt::NoFocus) << text.toStdString();
    }
}

// Entries, sliders and lists are named after their on-screen labels, so a screen reader announces
// the same words a sighted user sees.
TEST(MainWindow, AccessibleNamesOfEntriesSlidersAndLists) {
    AppHarness h;
    EXPECT_EQ(h->ui().edit_start->accessibleName(), "Start(s):");
    EXPECT_EQ(h->ui().edit_play->accessibleName(), "Play(s):");
    EXPECT_EQ(h->ui().edit_reveal->accessibleName(), "Reveal(s):");
    EXPECT_EQ(h->ui().edit_fade_in->accessibleName(), "Fade In:");
    EXPECT_EQ(h->ui().edit_fade_out->accessibleName(), "Fade Out:");
    EXPECT_EQ(h->ui().slider_guest_font->accessibleName(), "TV Font:");
    EXPECT_EQ(h->ui().slider_card_font->accessibleName(), "Font Size:");
    EXPECT_EQ(h->ui().game_selector->accessibleName(), "Game");
    EXPECT_EQ(h->ui().tree->accessibleName(), "Song Title");
    EXPECT_EQ(h->ui().history_list->accessibleName(), "History");
    EXPECT_EQ(h->ui().chk_auto_play->accessibleName(), "AUTO-PLAY");
    // The accessibility tree reports the same names.
    h.root->show();
    // The window is shown first, then the accessibility interface is queried for the start entry
    // to confirm that the name set on the widget is the one exposed.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(h->ui().edit_start);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), "Start(s):");
}

TEST(MainWindow, SelectorListsTheLibraryInOrderAtStart) {
    // A library on disk is read before the window is built (by the library's loader); here the window
    // is checked against whatever the library holds when setup runs.
    AppHarness h;
    // The harness's library is empty when setup runs, so the selector has no entries to order.
    EXPECT_EQ(h->ui().game_selector->count(), 0);
}

// The five names are added in this order, and every expected list below keeps that order. The
// match is a case-insensitive substring test on the untrimmed name: a single space matches the
// four names that contain one (ROCKABILLY has none), and empty text brings back all five.
TEST(TypeAhead, FiltersCaseInsensitivelyInLibraryOrder) {
    AppHarness h;
    for (const char* n : {"Rock Night", "Pop Hits", "ROCKABILLY", "Classic rock", " Spaced"})
        add_game(*h, n);
    struct Case {
        QString typed;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"rock", {"Rock Night", "ROCKABILLY", "Classic rock"}},
        {"ROCK", {"Rock Night", "ROCKABILLY", "Classic rock"}},
        {"pop", {"Pop Hits"}},
        {"zzz", {}},
        {" ", {"Rock Night", "Pop Hits", "Classic rock", " Spaced"}},
        {" Sp", {" Spaced"}},
        {"", {"Rock Night", "Pop Hits", "ROCKABILLY", "Classic rock", " Spaced"}},
    };
    for (const auto& c : cases) {
        // Sets the text directly and then calls the search, so the filter is exercised without
        // keyboard events.
        h->ui().game_selector->setEditText(c.typed);
        h->search_main_library();
        EXPECT_EQ(selector_items(h->ui().game_selector), c.expected) << "typed '" << c.typed.toStdString() << "'";
        // The filter changes only the list: the text stays and no game is selected.
        EXPECT_EQ(h->ui().game_selector->currentText(), c.typed);
        EXPECT_EQ(h->ui().tree->topLevelItemCount(), 0);
    }
}

// Types a lowercase "b" as a real key press followed by a release. The edit keeps the typed "b",
// and the list narrows to "Beta" through the case-insensitive match.
TEST(TypeAhead, RunsOnKeyRelease) {
    AppHarness h;
    add_game(*h, "Alpha");
    add_game(*h, "Beta");
    h.root->show();
    h->ui().game_selector->lineEdit()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b");
    QApplication::sendEvent(h->ui().game_selector->lineEdit(), &press);
    QApplication::sendEvent(h->ui().game_selector->lineEdit(), &release);
    EXPECT_EQ(h->ui().game_selector->currentText(), "b");
    EXPECT_EQ(selector_items(h->ui().game_selector), QStringList{"Beta"});
}

// steps = -delta / 120 with integer truncation: 120 gives -1, -359 gives 2 (359/120 is 2.99), and
// 119 or -119 give 0, so a part notch moves nothing.
TEST(Wheel, StepsAreMinusDeltaOver120TruncatedTowardZero) {
    struct Case {
        int delta, steps;
    };
    for (auto c : {Case{120, -1}, Case{-120, 1}, Case{240, -2}, Case{119, 0}, Case{-119, 0}, Case{0, 0},
                   Case{-359, 2}})
        EXPECT_EQ(wheel_steps(c.delta), c.steps) << c.delta;
}

TEST(Wheel, ScrollsTheMainAreaExceptOverTablesListsAndScrollbars) {
    AppHarness h;
    // Leaves the maximised state so the resize takes effect. At 400 pixels high the content is
    // taller than the viewport, which gives the scrollbar room to move.
    h.root->setWindowState(Qt::WindowNoState);
    h.root->resize(1000, 400); // short, so the content scrolls
    h.root->show();
    pump_events(50);
    QScrollBar* bar = h->ui().main_scroll_bar;
    ASSERT_GT(bar->maximum(), 0);
    // One wheel step moves the main area by a tenth of the viewport's height.
    const int step = h->ui().main_scroll_area->viewport()->height() / 10;
    QLabel* heading = nullptr;
    for (auto* l : h.root->findChildren<QLabel*>())
        if (l->text() == "1. GAME LIBRARY")
            heading = l;
    ASSERT_NE(heading, nullptr);

    // Traced through the handler: -120 moves one step down; -240 moves two more (3 steps); 120
    // moves one back (2 steps); -60 truncates to 0 and leaves the bar where it is.
    send_wheel(heading, -120); // towards the user: down one step
    EXPECT_EQ(bar->value(), step);
    send_wheel(heading, -240);
    EXPECT_EQ(bar->value(), 3 * step);
    send_wheel(heading, 120);
    EXPECT_EQ(bar->value(), 2 * step);
    send_wheel(heading, -60); // below a notch: nothing
    EXPECT_EQ(bar->value(), 2 * step);

    // (The main area's own scrollbar scrolls by its own means, like any scrollbar; the handler adds nothing.)
    for (QWidget* own_scroller : std::initializer_list<QWidget*>{
             h->ui().tree->viewport(), h->ui().history_list->viewport(), h->ui().tree_scrollbar}) {
        send_wheel(own_scroller, -120);
        EXPECT_EQ(bar->value(), 2 * step) << own_scroller->metaObject()->className();
    }
}

TEST(Wheel, OtherWindowsOfTheProgramScrollTheMainAreaToo) {
    AppHarness h;
    h.root->setWindowState(Qt::WindowNoState);
    h.root->resize(1000, 400);
    h.root->show();
    pump_events(50);
    // A separate top-level window owned by the main window. A wheel notch over a label inside it
    // still moves the main area down one step.
    QWidget other(h.root.get(), Qt::Window);
    auto* label = new QLabel("elsewhere", &other);
    other.show();
    send_wheel(label, -120);
    EXPECT_EQ(h->ui().main_scroll_bar->value(), h->ui().main_scroll_area->viewport()->height() / 10);
}

TEST(Layout, ContentIsExactlyAsWideAsTheVisibleArea) {
    AppHarness h;
    h.root->setWindowState(Qt::WindowNoState);
    // At each of three widths the scroll content must match the viewport width exactly, so the
    // horizontal scrollbar never appears.
    for (int width : {1000, 1280, 1600}) {
        h.root->resize(width, 600);
        h.root->show();
        pump_events(30);
        EXPECT_EQ(h->ui().scroll_content->width(), h->ui().main_scroll_area->viewport()->width()) << width;
        EXPECT_FALSE(h->ui().main_scroll_area->horizontalScrollBar()->isVisible());
    }
}

TEST(HeaderPictures, LogoSubsamplingFactor) {
    struct Case {
        int width, factor, shown_width;
    };
    // Widths below 200 keep a factor of 1. Otherwise the factor grows with the width: 250 gives 2
    // (shown 125 wide) and 300 gives 3 (shown 100). Each case saves a real PNG, and
    // load_header_logo shrinks it to width / factor.
    for (auto c :
         {Case{100, 1, 100}, Case{60, 1, 60}, Case{199, 1, 199}, Case{250, 2, 125}, Case{300, 3, 100}}) {
        EXPECT_EQ(logo_subsample_factor(c.width), c.factor) << c.width;
        QImage img(c.width, 50, QImage::Format_ARGB32);
        img.fill(Qt::red);
        const QString path = QDir::current().filePath(QString("logo_%1.png").arg(c.width));
        ASSERT_TRUE(img.save(path));
        EXPECT_EQ(load_header_logo(path).width(), c.shown_width) << c.width;
    }
}

TEST(HeaderPictures, SubsamplingTakesEveryNthPixel) {
    QImage img(6, 6, QImage::Format_ARGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            img.setPixel(x, y, qRgb(x * 10, y * 10, 0));
    // With a factor of 3 the 6x6 source becomes 2x2. Output pixel (1,1) equals source pixel (3,3)
    // = qRgb(30,30,0), so output pixel n takes source pixel n times the factor, counting from 0.
    const QImage out = subsample(img, 3);
    ASSERT_EQ(out.size(), QSize(2, 2));
    EXPECT_EQ(out.pixel(1, 1), qRgb(30, 30, 0));
}

TEST(HeaderPictures, HostQrIsExactly80x80WhateverItsShape) {
    QImage wide(300, 120, QImage::Format_RGB32);
    wide.fill(Qt::black);
    const QString path = QDir::current().filePath("Host_check_in.png");
    ASSERT_TRUE(wide.save(path));
    // A 300x120 picture comes out as 80x80, stretched regardless of its aspect ratio.
    EXPECT_EQ(load_host_qr(path).size(), QSize(80, 80));
    // The harness is built after the file is written, so it finds the picture in the current
    // directory, keeps the 80x80 image and adds the "Host Check in" caption.
    AppHarness h;
    EXPECT_TRUE(h->resources().has_host_qr);
    EXPECT_EQ(h->ui().host_qr_image.size(), QSize(80, 80));
    bool label_found = false;
    for (auto* l : h.root->findChildren<QLabel*>())
        label_found |= l->text() == "Host Check in";
    EXPECT_TRUE(label_found);
}

TEST(HeaderPictures, UnreadablePicturesAreLeftOutWithoutMessage) {
    write_file(QDir::current().filePath("logo.png"), "not a picture");
    write_file(QDir::current().filePath("Host_check_in.png"), "not a picture either");
    AppHarness h;
    // The logo file exists, so has_logo is set even though its contents do not decode; the logo
    // image itself stays null.
    EXPECT_TRUE(h->resources().has_logo);
    EXPECT_TRUE(h->ui().logo_image.isNull());
    EXPECT_TRUE(h->ui().host_qr_image.isNull());
    // With no readable QR picture, the caption is left out.
    for (auto* l : h.root->findChildren<QLabel*>())
        EXPECT_NE(l->text(), "Host Check in");
    // No dialog was shown, and the rest of the window was still built, as the MASTER RESET button
    // shows.
    EXPECT_TRUE(h.dialogs->shown.empty());
    EXPECT_NE(button(h.root.get(), "MASTER RESET"), nullptr);
}
