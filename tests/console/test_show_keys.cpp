// Keys for the show, pressed on the main window as a keyboard or a presenter clicker sends them.
#include "console/show_keys.h"
#include "tests/support/window_input.h"
#include "tests/support/app_fixture.h"
#include "console/guest_screen.h"
#include "console/game_store.h"
#include "console/show.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <map>

namespace {
// Counts the clicks of the buttons that have keys, by label.
class ClickCounter {
  public:
    // Looks up each binding's button by its label. Bindings whose label matches no button on the
    // window are skipped, so their keys can never add to a count.
    explicit ClickCounter(QWidget* root) {
        for (const ShowKeyBinding& b : show_key_table()) {
            QPushButton* btn = button(root, b.what);
            if (!btn)
                continue;
            // The button is the connection's context object, so the connection goes away with the
            // button. The lambda captures this, so the counter must outlive any click made during
            // the test.
            QObject::connect(btn, &QPushButton::clicked, btn, [this, what = b.what] { ++counts_[what]; });
        }
    }
    // "NEXT SONG >>=1" for every button clicked at least once, in label order.
    QString clicked() const {
        QStringList out;
        for (const auto& [what, n] : counts_)
            if (n > 0)
                out << QStringLiteral("%1=%2").arg(what).arg(n);
        return out.join(QStringLiteral(", "));
    }
    // Drops every count, so clicked() is empty until the next click.
    void clear() { counts_.clear(); }

  private:
    std::map<QString, int> counts_;
};

// text is the character the key types and is empty for keys such as arrows and F-keys. clicks uses
// ClickCounter's format, and an empty string means no button was clicked.
struct KeyCase {
    Qt::Key key;
    QString text;
    QString clicks; // what ClickCounter reports afterwards
};

// Closes what the keys opened, so the next key starts from the main window alone.
void close_extra_windows(AppHarness& h) {
    // Each window is checked for existence first, because only some keys open one.
    if (h->winner_check().popup())
        h->winner_check().popup()->close();
    if (h->guest_screen().window())
        h->guest_screen().close();
    // A short pump lets the closes take effect before the next key is pressed.
    pump_events(20);
}

void show_window(AppHarness& h) {
    // Clears any maximized state so the resize to 1280x950 takes effect before the window is
    // shown.
    h.root->setWindowState(Qt::WindowNoState);
    h.root->resize(1280, 950);
    show_for_input(h.root.get());
}
} // namespace

TEST(ShowKeys, EachKeyClicksItsButtonExactlyOnce) {
    AppHarness h;
    show_window(h);
    ClickCounter counter(h.root.get());
    // Right, Page Down and N each give one NEXT SONG click, so the table maps several keys to one
    // button. The last three rows check that keys outside the table click nothing.
    const KeyCase cases[] = {
        {Qt::Key_Right, {}, "NEXT SONG >>=1"},
        {Qt::Key_PageDown, {}, "NEXT SONG >>=1"},
        {Qt::Key_N, "n", "NEXT SONG >>=1"},
        {Qt::Key_Space, " ", "PLAY / PAUSE=1"},
        {Qt::Key_PageUp, {}, "PLAY / PAUSE=1"},
        {Qt::Key_T, "t", "TALKOVER=1"},
        {Qt::Key_S, "s", "STOP=1"},
        {Qt::Key_B, "b", "BINGO / PAUSE=1"},
        {Qt::Key_Period, ".", "BINGO / PAUSE=1"},
        {Qt::Key_F5, {}, "OPEN TV SCREEN=1"},
        // Keys that are not the show's do nothing here.
        {Qt::Key_Left, {}, ""},
        {Qt::Key_X, "x", ""},
        {Qt::Key_Return, "\r", ""},
    };
    for (const KeyCase& c : cases) {
        // Names the key in the failure output, so a failing row can be told apart.
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        counter.clear();
        key_click(h.root.get(), c.key, c.text);
        EXPECT_EQ(str(counter.clicked()), str(c.clicks));
        // Closes what the key opened, so the next row starts again from the main window alone.
        close_extra_windows(h);
    }
}

TEST(ShowKeys, StopAsksAsTheButtonDoes) {
    AppHarness h;
    show_window(h);
    key_click(h.root.get(), Qt::Key_S, "s");
    // Exactly one yes/no question is recorded, and it carries the same title the STOP button's
    // confirmation uses.
    ASSERT_EQ(h.dialogs->of_kind("yes_no").size(), 1u);
    EXPECT_EQ(str(h.dialogs->of_kind("yes_no")[0].title), "Stop");
}

TEST(ShowKeys, FullScreenKeysToggleAndLeaveTheGuestScreensFullScreen) {
    AppHarness h;
    show_window(h);
    // F11 pressed while the Guest Screen is closed opens it straight into full screen.
    key_click(h.root.get(), Qt::Key_F11);
    pump_events(50);
    ASSERT_TRUE(h->guest_screen().window()) << "F11 opens the Guest Screen when it is closed";
    EXPECT_TRUE(h->guest_screen().is_fullscreen());
    // Escape only drops full screen; the assertions that follow require the window to stay open.
    key_click(h.root.get(), Qt::Key_Escape);
    pump_events(50);
    EXPECT_FALSE(h->guest_screen().is_fullscreen());
    EXPECT_TRUE(h->guest_screen().window()) << "Escape leaves full screen, the screen stays open";
    key_click(h.root.get(), Qt::Key_Escape); // not full screen: nothing
    pump_events(20);
    EXPECT_FALSE(h->guest_screen().is_fullscreen());
    // F11 toggles: once into full screen, once back out.
    key_click(h.root.get(), Qt::Key_F11);
    pump_events(50);
    EXPECT_TRUE(h->guest_screen().is_fullscreen());
    key_click(h.root.get(), Qt::Key_F11);
    pump_events(50);
    EXPECT_FALSE(h->guest_screen().is_fullscreen());
    close_extra_windows(h);
}

TEST(ShowKeys, KeysTypeAsUsualInAnEntryOrTheGameSelector) {
    AppHarness h;
    show_window(h);
    ClickCounter counter(h.root.get());
    // name is for the trace. edit is the line edit that receives the keys; for the game selector
    // it is the combo box's embedded line edit.
    struct Place {
        const char* name;
        QLineEdit* edit;
    };
    const Place places[] = {
        {"Start(s) entry", h->ui().edit_start},
        {"Reveal(s) entry", h->ui().edit_reveal},
        {"game selector", h->ui().game_selector->lineEdit()},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        // Clicking focuses the entry, then select-all and Backspace empty it, so the result is
        // compared against the typed keys alone.
        click_on(p.edit);
        p.edit->selectAll();
        key_click(h.root.get(), Qt::Key_Backspace);
        // The text keys type their characters, while Right, F5, F11 and Escape carry no text and
        // add nothing. n, t, s, b, period and space therefore give "ntsb. ".
        for (const KeyCase& k :
             {KeyCase{Qt::Key_N, "n", {}}, KeyCase{Qt::Key_T, "t", {}}, KeyCase{Qt::Key_S, "s", {}},
              KeyCase{Qt::Key_B, "b", {}}, KeyCase{Qt::Key_Period, ".", {}}, KeyCase{Qt::Key_Space, " ", {}},
              KeyCase{Qt::Key_Right, {}, {}}, KeyCase{Qt::Key_F5, {}, {}}, KeyCase{Qt::Key_F11, {}, {}},
              KeyCase{Qt::Key_Escape, {}, {}}})
            key_click(h.root.get(), k.key, k.text);
        EXPECT_EQ(str(p.edit->text()), "ntsb. ");
        EXPECT_EQ(str(counter.clicked()), "");
        // F5 and F11 open the Guest Screen from the main window, but while an entry has focus the
        // entry keeps them.
        EXPECT_FALSE(h->guest_screen().window()) << "neither F5 nor F11 opened the Guest Screen";
        // Empties the game selector and puts "30" back in the other entries, so none is left
        // holding the typed text for the next place.
        p.edit->setText(p.edit == h->ui().game_selector->lineEdit() ? QString() : QStringLiteral("30"));
    }
}

// A focused slider, list or chooser keeps the keys it moves by; a clicker's Page Up and Page Down reach
// the show wherever the focus is, even in an entry.
TEST(ShowKeys, ArrowsMoveTheFocusedControlAndAClickersKeysAlwaysReachTheShow) {
    AppHarness h;
    // A five-track game is selected and its tracks are listed, so the tree has rows 0 to 4 and row
    // 2 can be made current.
    select_game_of_tracks(h, QStringLiteral("Quiz"), 5);
    h->games().on_game_selected(); // its tracks in the list
    show_window(h);
    ClickCounter counter(h.root.get());
    QSlider* slider = h->ui().slider_guest_font;
    QTreeWidget* tree = h->ui().tree;
    tree->setCurrentItem(tree->topLevelItem(2));
    // Uses the same form as at(), so the state after each key compares as one string.
    const auto where = [&] {
        return QStringLiteral("slider %1, row %2")
            .arg(slider->value())
            .arg(tree->indexOfTopLevelItem(tree->currentItem()));
    };
    struct FocusCase {
        QWidget* focus;
        Qt::Key key;
        QString clicks;
        QString where; // the slider's value and the list's current row afterwards
    };
    // v is the slider's value before any key. The cases run in sequence, each starting where the
    // one before left off.
    const int v = slider->value();
    const auto at = [](int value, int row) {
        return QStringLiteral("slider %1, row %2").arg(value).arg(row);
    };
    // Traced in order: Right gives v+1 and Left brings it back to v; End and Home go to the
    // slider's maximum and minimum. Page Down and Page Up leave the slider where it is and click
    // the show's buttons. On the tree, Down moves row 2 to 3, Right keeps 3 and Home goes to 0.
    // Page Down and Page Up still reach the show from an entry or the selector.
    const FocusCase cases[] = {
        {slider, Qt::Key_Right, "", at(v + 1, 2)},
        {slider, Qt::Key_Left, "", at(v, 2)},
        {slider, Qt::Key_End, "", at(slider->maximum(), 2)},
        {slider, Qt::Key_Home, "", at(slider->minimum(), 2)},
        {slider, Qt::Key_PageDown, "NEXT SONG >>=1", at(slider->minimum(), 2)},
        {slider, Qt::Key_PageUp, "PLAY / PAUSE=1", at(slider->minimum(), 2)},
        {tree, Qt::Key_Down, "", at(slider->minimum(), 3)},
        {tree, Qt::Key_Right, "", at(slider->minimum(), 3)},
        {tree, Qt::Key_Home, "", at(slider->minimum(), 0)},
        {tree, Qt::Key_PageDown, "NEXT SONG >>=1", at(slider->minimum(), 0)},
        {h->ui().edit_reveal, Qt::Key_PageDown, "NEXT SONG >>=1", at(slider->minimum(), 0)},
        {h->ui().game_selector, Qt::Key_PageUp, "PLAY / PAUSE=1", at(slider->minimum(), 0)},
    };
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(
            (c.focus->accessibleName() + QStringLiteral(" ") + QKeySequence(c.key).toString()).toStdString());
        h->show().stop_audio_logic(); // what a click started stays out of the next case
        // TabFocusReason gives focus as a host tabbing onto the control would.
        c.focus->setFocus(Qt::TabFocusReason);
        counter.clear();
        key_click(h.root.get(), c.key);
        EXPECT_EQ(str(counter.clicked()), str(c.clicks));
        EXPECT_EQ(str(where()), str(c.where));
        close_extra_windows(h);
    }
}

TEST(ShowKeys, AHeldKeyDoesItsStepOnce) {
    AppHarness h;
    show_window(h);
    ClickCounter counter(h.root.get());
    const KeyCase cases[] = {
        {Qt::Key_N, "n", "NEXT SONG >>=1"},
        {Qt::Key_PageDown, {}, "NEXT SONG >>=1"},
        {Qt::Key_Space, " ", "PLAY / PAUSE=1"},
        {Qt::Key_T, "t", "TALKOVER=1"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        counter.clear();
        // hold_key sends the key as held, with 6 as its last argument. Each case still expects
        // exactly one click of its button.
        hold_key(h.root.get(), c.key, c.text, 6);
        EXPECT_EQ(str(counter.clicked()), str(c.clicks));
    }
}

TEST(ShowKeys, TheFocusedButtonOrCheckBoxIsNeverPressedInstead) {
    AppHarness h;
    show_window(h);
    ClickCounter counter(h.root.get());
    h->ui().btn_mute->setFocus(Qt::TabFocusReason); // the host tabbed onto TALKOVER
    ASSERT_EQ(h.root->focusWidget(), h->ui().btn_mute);
    // Space on a focused push button would normally click that button. Here only PLAY / PAUSE
    // counts, and TALKOVER stays at zero.
    key_click(h.root.get(), Qt::Key_Space, " ");
    EXPECT_EQ(str(counter.clicked()), "PLAY / PAUSE=1");
    counter.clear();
    // Held Space on the focused button also gives a single PLAY / PAUSE.
    hold_key(h.root.get(), Qt::Key_Space, " ", 3);
    EXPECT_EQ(str(counter.clicked()), "PLAY / PAUSE=1");

    counter.clear();
    h->ui().chk_auto_play->setFocus(Qt::TabFocusReason);
    // Space would normally toggle a focused check box.
    key_click(h.root.get(), Qt::Key_Space, " ");
    EXPECT_EQ(str(counter.clicked()), "PLAY / PAUSE=1");
    // Auto play starts checked, so still being checked shows that Space did not toggle it.
    EXPECT_TRUE(h->ui().chk_auto_play->isChecked());
}

TEST(ShowKeys, TooltipsAndTheManualNameTheKeysFromTheSameTable) {
    AppHarness h;
    struct Tip {
        QString button, tooltip;
    };
    // One key gives "Key:" and two or more give "Keys:", with the keys in table order.
    const Tip tips[] = {
        {"NEXT SONG >>", "Keys: Right arrow, Page Down, N"},
        {"PLAY / PAUSE", "Keys: Space, Page Up"},
        {"TALKOVER", "Key: T"},
        {"STOP", "Key: S"},
        {"BINGO / PAUSE", "Keys: B, . (period)"},
        {"OPEN TV SCREEN", "Key: F5"},
    };
    for (const Tip& t : tips) {
        QPushButton* b = button(h.root.get(), t.button);
        ASSERT_NE(b, nullptr) << t.button.toStdString();
        EXPECT_EQ(str(b->toolTip()), str(t.tooltip));
    }

    h->show_manual();
    QTextEdit* manual = nullptr;
    // Finds the visible top-level window titled "Host Manual" and takes its text view.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Host Manual" && w->isVisible())
            manual = w->findChild<QTextEdit*>();
    ASSERT_NE(manual, nullptr);
    const QString shown = manual->toPlainText();
    // The manual's own text first, unchanged; the keys after it.
    ASSERT_TRUE(shown.startsWith(h->paths().user_manual_text));
    // Takes the text after the manual's own text, which must begin with the keys section.
    const QString added = shown.mid(h->paths().user_manual_text.size());
    EXPECT_TRUE(added.startsWith(show_keys_manual_section()));
    // Each line is only required somewhere in the added part, not at a fixed place. STOP's line
    // notes that it asks first.
    for (const QString& line : {QStringLiteral("   - NEXT SONG >>: Right arrow, Page Down, N\n"),
                                QStringLiteral("   - PLAY / PAUSE: Space, Page Up\n"),
                                QStringLiteral("   - STOP: S (asks first, as the button does)\n"),
                                QStringLiteral("   - BINGO / PAUSE: B, . (period)\n"),
                                QStringLiteral("   - TV screen back to a window: Escape\n")})
        EXPECT_TRUE(added.contains(line)) << line.toStdString();
}
