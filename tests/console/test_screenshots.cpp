// Renders the main window to PNG files in the build folder (screenshots/), so anyone can look at it.
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "console/guest_screen.h"
#include "console/printing.h"
#include "console/online.h"
#include <QApplication>
#include <QDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Builds the folder path under the build directory and creates it, with any missing parents, on
// every call, so each save below can assume it exists. The result of mkpath is not checked, so a
// folder that cannot be made shows up only as a failed QImage::save.
QString screenshot_dir() {
    const QString dir = QStringLiteral(BINGO_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}
} // namespace

TEST(Screenshots, MainWindowAt1280x950) {
    // Run where the shipped resources are, as the installed program does.
    QDir::setCurrent(QStringLiteral(BINGO_SOURCE_DIR) + QStringLiteral("/resources"));
    AppHarness h;
    // Clears any maximized or full-screen state first, because such a state would override the
    // resize and grab() would then return a size other than 1280x950.
    h.root->setWindowState(Qt::WindowNoState);
    h.root->resize(1280, 950);
    h.root->show();
    // Gives layout and painting time to run before the grab, so the image shows the finished
    // window.
    pump_events(200);
    const QImage top = h.root->grab().toImage();
    // The grabbed image has the window's own size, so it must match the resize exactly.
    EXPECT_EQ(top.size(), QSize(1280, 950));
    ASSERT_TRUE(top.save(screenshot_dir() + QStringLiteral("/main_window.png")));
    // Scrolls the main area to its end, so the second picture shows the part of the window below
    // the 950-pixel height that the first one cuts off.
    h->ui().main_scroll_bar->setValue(h->ui().main_scroll_bar->maximum());
    pump_events(50);
    ASSERT_TRUE(h.root->grab().toImage().save(screenshot_dir() + QStringLiteral("/main_window_scrolled.png")));
}

namespace {
// ASSERT_ inside a void helper returns only from the helper, so the calling test goes on after a
// null window or a failed save. settle_ms lets the window finish drawing before it is grabbed.
void save_window(QWidget* w, const QString& name, int settle_ms = 150) {
    ASSERT_NE(w, nullptr) << name.toStdString();
    pump_events(settle_ms);
    ASSERT_TRUE(w->grab().toImage().save(screenshot_dir() + QLatin1Char('/') + name));
}

// Keeps overwriting found, so it returns the last visible top-level widget with that title in the
// order topLevelWidgets lists them. It returns nullptr when none matches, which save_window then
// reports with the file name.
QWidget* newest_window(const QString& title) {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            found = w;
    return found;
}
} // namespace

// The Guest Screen during a check of a card after a few songs, the popup, the manual and the cloud
// dialog, as a host would see them.
TEST(Screenshots, GuestScreenAndDialogs) {
    QDir::setCurrent(QStringLiteral(BINGO_SOURCE_DIR) + QStringLiteral("/resources"));
    // A Drive that takes the connection and never answers keeps the cloud dialog in its first state.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    // Reads back the port the system chose into addr, so the Drive base address below can point at
    // this socket.
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    AppOptions options;
    // sin_port is in network byte order, so ntohs turns it into the number that goes into the
    // address text.
    options.settings.drive_api_base = QStringLiteral("http://127.0.0.1:%1").arg(ntohs(addr.sin_port));
    AppHarness h(options);
    h.root->show();
    // The card has 25 titles, numbered 1 to 25.
    QStringList card;
    for (int i = 0; i < 25; ++i)
        card << QStringLiteral("Song Title Number %1").arg(i + 1);
    QStringList history;
    // Songs 1, 7, 13 and 19 are played. The number is taken from history.size() + 1 before each
    // prepend, and prepending puts the newest first. The list ends as "#4: Song Title Number 19",
    // "#3: ...13", "#2: ...7", "#1: ...1".
    for (int i : {0, 6, 12, 18})
        history.prepend(QStringLiteral("#%1: %2").arg(history.size() + 1).arg(card[i]));
    h->show().set_played_for_test(history, {card[0], card[6], card[12], card[18]});
    // The last played song, card[18], is made current with the flag true. It is set again with
    // false before the winner-check picture.
    h->show().set_current_song_for_test(card[18], true);
    h->guest_screen().open();
    ASSERT_TRUE(h->guest_screen().window());
    h->guest_screen().window()->resize(1280, 720);
    pump_events(1200); // the background is scaled on a worker
    save_window(h->guest_screen().window(), QStringLiteral("guest_screen_reveal.png"));

    // Shows the 25-title card under the id "12" for checking; four of its titles are among the
    // played songs.
    h->winner_check().show_card_for_test(QStringLiteral("12"), card);
    h->show().set_current_song_for_test(card[18], false);
    save_window(h->guest_screen().window(), QStringLiteral("guest_screen_winner_check.png"));

    h->show_manual();
    // show_manual returns no handle to its window, so the window is found by its title.
    save_window(newest_window(QStringLiteral("Host Manual")), QStringLiteral("host_manual.png"));

    h->winner_check().show_bingo_popup();
    // The popup must exist before it is grabbed and then closed below.
    ASSERT_TRUE(h->winner_check().popup());
    save_window(h->winner_check().popup(), QStringLiteral("winner_verification.png"));
    h->winner_check().popup()->close();

    // The sync reaches the silent socket and waits, so the dialog is grabbed while the request is
    // still unanswered.
    h->online().sync_cloud_library();
    save_window(h->online().cloud_dialog(), QStringLiteral("cloud_library.png"));
    // This is checked again because a null dialog only ends save_window, not this test, and the
    // close must not go through a null pointer.
    if (h->online().cloud_dialog())
        h->online().cloud_dialog()->close();
    // The socket is closed only after the grab; closing it earlier would refuse or end the
    // dialog's connection while it is being pictured.
    close(silent);
}

// The first card sheet of a printing, as the host's printer will get it: the PDF page drawn by
// poppler at 60 dpi, with the shipped logo and QR code on it.
TEST(Screenshots, CardSheet) {
    QDir::setCurrent(QStringLiteral(BINGO_SOURCE_DIR) + QStringLiteral("/resources"));
    AppOptions options;
    // The brand line is printed on the card sheet.
    options.settings.brand_line = QStringLiteral("QEL GAMES MUSIC BINGO");
    AppHarness h(options);
    // There are 30 distinct titles, some long or with accents and apostrophes, so the sheet shows
    // how such titles are laid out.
    const QStringList titles = {
        QStringLiteral("Hello"), QStringLiteral("Bohemian Rhapsody"), QStringLiteral("Dancing Queen"),
        QStringLiteral("Wonderwall"), QStringLiteral("Don't Stop Me Now"), QStringLiteral("Mr. Brightside"),
        QStringLiteral("Africa"), QStringLiteral("Livin' on a Prayer"), QStringLiteral("Valerie"),
        QStringLiteral("I Wanna Dance with Somebody (Who Loves Me)"), QStringLiteral("Sweet Caroline"),
        QStringLiteral("Uptown Funk"), QStringLiteral("Rolling in the Deep"), QStringLiteral("Come On Eileen"),
        QStringLiteral("Toxic"), QStringLiteral("Hey Ya!"), QStringLiteral("September"),
        QStringLiteral("Take On Me"), QStringLiteral("Billie Jean"), QStringLiteral("Zombie"),
        QStringLiteral("Jolene"), QStringLiteral("Wannabe"), QStringLiteral("Lighthouse"),
        QStringLiteral("Café del Mar"), QStringLiteral("Karma Chameleon"), QStringLiteral("Waterloo"),
        QStringLiteral("Smalltown Boy"), QStringLiteral("Vogue"), QStringLiteral("Tainted Love"),
        QStringLiteral("Heroes")};
    select_game_of_titles(h, QStringLiteral("Friday Hits"), titles);
    // The answer 1 is queued before generate_cards, which asks its question during the call.
    h.dialogs->answer(1);
    h->printing().generate_cards();
    // The expected file is in the home Desktop's cards folder, named from the game name with its
    // space turned into an underscore, followed by the card range.
    const QString pdf = QDir::home().filePath(QStringLiteral("Desktop/QEL_Bingo_Cards/Friday_Hits_Cards_1_to_2.pdf"));
    ASSERT_TRUE(QFile::exists(pdf));
    // -r 60 renders at 60 dpi. -singlefile draws only the first page and writes card_sheet.png
    // with no page-number suffix.
    const ToolRun poppler = run_tool(QStringLiteral("pdftoppm"),
                                     {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                      QStringLiteral("-singlefile"), pdf, screenshot_dir() + QStringLiteral("/card_sheet")});
    EXPECT_EQ(poppler.exit_code, 0) << poppler.err.toStdString();
    // Loading the PNG back checks that the file was written and decodes, beyond the tool's exit
    // code.
    EXPECT_FALSE(QImage(screenshot_dir() + QStringLiteral("/card_sheet.png")).isNull());
}
