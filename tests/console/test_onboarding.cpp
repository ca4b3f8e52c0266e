// The start-up tutorial, the host manual window and drops on the main window.
#include "base/palette.h"
#include "console/game_store.h"
#include "console/guest_screen.h"
#include "guest_screen/guest_screen_window.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/picture_files.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QTextEdit>
#include <QUrl>
#include <gtest/gtest.h>

namespace {
// Compared by equality, so every character, line breaks included, must match what the tutorial
// shows.
const QString WELCOME_TEXT = QStringLiteral("Welcome to QEL Spinmark!\n\nWould you like a quick step-by-step "
                                            "tutorial on how to get started?\n\n(Click "
                                            "'No' to skip if you already know how to host)");
// fromUtf8 decodes the escaped byte sequences as UTF-8; in QStringLiteral each hex escape would
// become a separate character.
const QString STEP1_TEXT =
    QString::fromUtf8("There are TWO ways to load games into your system:\n\nOPTION 1 (QEL Library):\nClick "
                      "the '\xE2\x98\x81\xEF\xB8\x8F "
                      "GAME LIBRARY' button to search, download, and sync our official QEL games.\n\nOPTION "
                      "2 (Your Own Music):\n"
                      "Click the '+ ADD FOLDER' button to select a folder on your computer that contains "
                      "your own music files.\n\n"
                      "Click 'OK' to continue to the final step, or 'Cancel' to skip.");
const QString STEP2_TEXT = QStringLiteral(
    "You are almost ready!\n\n1. In the PRINTING section, choose your font size and click 'GENERATE PDF "
    "CARDS'.\n2. Click 'OPEN TV SCREEN' and drag that window to your venue's TV.\n3. Select your game from "
    "the "
    "dropdown, press 'PLAY', and have a great show!\n\n(Note: You can always read these instructions again "
    "by "
    "clicking 'USER MANUAL')");

// Only visible windows count, so a closed manual window drops out of the result even while the
// object still exists.
std::vector<QWidget*> manual_windows() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Host Manual") && w->isVisible())
            out.push_back(w);
    return out;
}
} // namespace

TEST(Tutorial, EndsAtTheFirstAnswerThatIsNotYesOrOk) {
    struct Case {
        std::vector<QVariant> answers;
        size_t boxes;
    };
    // Worked cases: {false} stops at the welcome, 1 box; {} with nothing queued also stops there;
    // {true,false} cancels step 1, 2 boxes; {true} leaves step 1 unanswered, 2 boxes; {true,true}
    // answers yes and OK, then both info boxes, which need no answer, 4 boxes.
    const Case cases[] = {{{false}, 1}, {{}, 1}, {{true, false}, 2}, {{true}, 2}, {{true, true}, 4}};
    for (const Case& c : cases) {
        // Each case gets a fresh harness so queued answers and shown boxes never carry over.
        AppHarness app;
        for (const QVariant& a : c.answers)
            app.dialogs->answer(a);
        app->show_startup_tutorial();
        const auto& shown = app.dialogs->shown;
        ASSERT_EQ(shown.size(), c.boxes);
        EXPECT_EQ(shown[0].kind, QStringLiteral("yes_no"));
        EXPECT_EQ(shown[0].title, QStringLiteral("Welcome to QEL Music Bingo!"));
        EXPECT_EQ(shown[0].text, WELCOME_TEXT);
        // The welcome box must belong to the main window.
        EXPECT_EQ(shown[0].parent, app.root.get());
        if (c.boxes >= 2) {
            EXPECT_EQ(shown[1].kind, QStringLiteral("ok_cancel"));
            EXPECT_EQ(shown[1].title, QStringLiteral("Step 1: Adding Games"));
            EXPECT_EQ(shown[1].text, STEP1_TEXT);
        }
        if (c.boxes >= 3) {
            EXPECT_EQ(shown[2].kind, QStringLiteral("info"));
            EXPECT_EQ(shown[2].title, QStringLiteral("Step 2: Print & Play!"));
            EXPECT_EQ(shown[2].text, STEP2_TEXT);
        }
        if (c.boxes == 4) {
            // After the steps as they were: the show itself, and the TV screen without dragging.
            EXPECT_EQ(shown[3].kind, QStringLiteral("info"));
            EXPECT_EQ(shown[3].title, QStringLiteral("Step 3: Running the Show"));
            // Step 3 is checked by phrases rather than in full, so its wording can change around
            // them.
            for (const char* told :
                 {"needs no dragging", "F11", "Escape", "SINGLE, DOUBLE and BLACKOUT", "VERIFY CARD",
                  "game named in the answer", "STOP asks first", "AUTO-PLAY off", "Right arrow"})
                EXPECT_TRUE(shown[3].text.contains(QString::fromUtf8(told))) << told;
        }
    }
}

TEST(Tutorial, StartsAboutASecondAfterTheMainWindowIsBuilt) {
    AppOptions options;
    // With this option the harness schedules the tutorial as a real start would.
    options.start_tutorial = true;
    AppHarness app(options);
    pump_events(400);
    // Nothing may show in the first 400 ms; the welcome must arrive within three seconds after
    // that, and 1.2 seconds more must not bring a second one.
    EXPECT_TRUE(app.dialogs->shown.empty());
    ASSERT_TRUE(wait_until([&] { return !app.dialogs->shown.empty(); }, 3000));
    EXPECT_EQ(app.dialogs->shown[0].title, QStringLiteral("Welcome to QEL Music Bingo!"));
    pump_events(1200);
    EXPECT_EQ(app.dialogs->shown.size(), 1u); // once per start
}

TEST(Manual, EachPressOpensOneMoreReadOnlyWindowWithTheManual) {
    AppHarness app;
    // Two presses give two separate windows; neither is reused.
    app->show_manual();
    app->show_manual();
    const auto windows = manual_windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(windows[0], windows[1]);
    for (QWidget* w : windows) {
        // Each window is 700 by 800, non-modal and owned by the main window.
        EXPECT_EQ(w->size(), QSize(700, 800));
        EXPECT_EQ(w->windowModality(), Qt::NonModal);
        EXPECT_EQ(w->parentWidget(), app.root.get());
        auto* text = w->findChild<QTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_FALSE(text->accessibleName().isEmpty());
        // Read-only yet focusable, with an accessible name, so the manual can still be reached and
        // scrolled by keyboard.
        EXPECT_NE(text->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(text->geometry(), w->rect()); // fills the window
        EXPECT_EQ(text->document()->documentMargin(), 15);
        EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(text->wordWrapMode(), QTextOption::WordWrap);
        EXPECT_EQ(text->font().pointSize(), 12);
        // The manual's own text first, as it is; sections added since follow it.
        EXPECT_TRUE(text->toPlainText().startsWith(app->paths().user_manual_text));
        // A pixel five in from the viewport's bottom-left corner samples the background, which
        // must be navy within a tolerance of 1.
        const QImage shot = text->viewport()->grab().toImage();
        EXPECT_TRUE(near_colour(shot.pixel(5, shot.height() - 5), QColor(QEL_NAVY), 1));
    }
    // The main window stays usable beside the manual.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Closing one leaves the other.
    windows[0]->close();
    // Closing is processed through the event loop, so events are pumped before counting again.
    pump_events(20);
    EXPECT_EQ(manual_windows().size(), 1u);
}

// What the manual's own text leaves out, told after it (and after the sections added before).
TEST(Manual, AfterItsOwnTextItTellsHowToRunTheShow) {
    AppHarness app;
    app->show_manual();
    const auto windows = manual_windows();
    ASSERT_EQ(windows.size(), 1u);
    const QString shown = windows[0]->findChild<QTextEdit*>()->toPlainText();
    ASSERT_TRUE(shown.startsWith(app->paths().user_manual_text));
    // The heading is matched with a line break on each side, so it must stand on a line of its
    // own.
    const qsizetype section = shown.indexOf(QStringLiteral("\nRUNNING THE SHOW\n"));
    // The guide section must come after the loudness section, and every phrase below is searched
    // from the heading onward.
    ASSERT_GT(section, shown.indexOf(QStringLiteral("CHECK GAME AND EVEN LOUDNESS")));
    const QString guide = shown.mid(section);
    for (const char* told :
         {"there is nothing to drag", "OPEN TV SCREEN", "F11", "Escape", "SINGLE is one complete line",
          "DOUBLE is two complete lines", "BLACKOUT is every square", "BINGO / PAUSE", "VERIFY CARD",
          "names the game the card was found in", "STOP (or S) asks first", "shuffled into a new order",
          "AUTO-PLAY off", "KEYS FOR THE SHOW", "Letter or A4", "tracks without a title"})
        EXPECT_TRUE(guide.contains(QString::fromUtf8(told))) << told;
    windows[0]->close();
}

TEST(Manual, TextIsTheSixteenLinesWithVersionEmojiAndTheDataFolderInUse) {
    AppHarness app;
    // Native separators, so on Windows the folder is compared with backslashes, as the manual
    // prints it.
    const QString folder = QDir::toNativeSeparators(app.paths.data_folder);
    // The list opens with an empty string because the manual text begins with a line break.
    const QStringList expected = {
        QString(),
        QString::fromUtf8("\xF0\x9F\x8E\xA4 QEL GAMES - MUSIC BINGO HOST OPERATIONS GUIDE (v6.8.1 Win/Mac)"),
        QString(),
        QStringLiteral("1. HOW TO ADD GAMES (TWO OPTIONS)"),
        QString::fromUtf8(
            "   - Option A (Official Library): Click '\xE2\x98\x81\xEF\xB8\x8F GAME LIBRARY' to search, "
            "download, and sync official QEL playlists."),
        QStringLiteral(
            "   - Option B (Your Own Music): Click '+ ADD FOLDER' to select any folder on your computer "
            "containing your own .mp3/.m4a files."),
        QString(),
        QStringLiteral("2. BEFORE THE SHOW STARTS"),
        QStringLiteral("   - Data Folder: ") + folder,
        QStringLiteral("   - Connect HDMI and ensure 'Extended Display' mode."),
        QStringLiteral("   - Click 'OPEN TV SCREEN' and drag it to the venue TV."),
        QStringLiteral("   - Select your game, choose Font Size, and click 'GENERATE PDF CARDS'."),
        QString(),
        QStringLiteral("3. CUSTOM TV BACKGROUND"),
        QStringLiteral("   - Click 'CHANGE TV BACKGROUND' in the tools section to personalize your screen."),
        QStringLiteral(
            "   - OR: Simply Drag & Drop any image file (.png, .jpg) directly onto the main window to "
            "update it instantly!"),
    };
    app->show_manual();
    const auto windows = manual_windows();
    ASSERT_EQ(windows.size(), 1u);
    const QString shown = windows[0]->findChild<QTextEdit*>()->toPlainText();
    ASSERT_TRUE(shown.endsWith(QLatin1Char('\n')));
    // The trailing line break is cut first so split leaves no empty last entry.
    const QStringList lines = shown.chopped(1).split(QLatin1Char('\n'));
    // The sixteen lines open the manual; the sections added since come after them.
    ASSERT_GE(lines.size(), expected.size());
    // The failure message counts lines from one, the way a reader numbers them.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    // The data folder in use is the Desktop one here; the text follows wherever start-up settled it.
    EXPECT_TRUE(folder.contains(QStringLiteral("QEL_Music_Bingo")));
}

namespace {
// Sends a real drop event to the main window, as the platform would, and lets its handling run.
void drop_on(QWidget* window, const QList<QUrl>& urls) {
    // The enter event must be accepted first, as a platform only delivers a drop to a window that
    // took the drag; both events are sent synchronously, and 30 ms of pumping lets queued
    // follow-up work run.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    pump_events(30);
}

QUrl file_url(const QString& path) {
    return QUrl::fromLocalFile(path);
}

void forget_stored_background() {
    // Paths are settled the same way start-up settles them, so the removed file is the one the
    // next harness would find.
    auto paths = settle_program_paths(home_path());
    ASSERT_TRUE(paths);
    QFile::remove(QDir(paths->data_folder).filePath(QStringLiteral("custom_tv_bg.jpg")));
}
} // namespace

TEST(Drops, PicturesAreOfferedByExtensionInAnyCaseAndOthersIgnored) {
    struct Case {
        const char* name;
        bool offered;
    };
    // Every file is written with PNG bytes whatever its name, so acceptance rests on the extension
    // alone, in any letter case: "photo.png.txt" is refused because only the last extension
    // counts, and gif and bmp are not offered.
    const Case cases[] = {
        {"photo.png", true},    {"photo.PNG", true},  {"holiday pics/Photo One.JPG", true},
        {"photo.Jpeg", true},   {"photo.jpeg", true}, {"anim.gif", false},
        {"picture.bmp", false}, {"song.mp3", false},  {"photo.png.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_stored_background(); // every case starts as a first run
        AppHarness app;
        const QString path = QDir(home_path()).filePath(QString::fromUtf8(c.name));
        write_solid_picture(path, 16, 16, QColor(1, 2, 3), "PNG");
        // The queued yes is used only by offered cases; refused ones show no dialog at all.
        app.dialogs->answer(true);
        drop_on(app.root.get(), {file_url(path)});
        if (!c.offered) {
            EXPECT_TRUE(app.dialogs->shown.empty());
            EXPECT_FALSE(QFileInfo::exists(app->resources().custom_background_path));
            continue;
        }
        ASSERT_EQ(app.dialogs->shown.size(), 2u);
        EXPECT_TRUE(app.dialogs->saw(QStringLiteral("yes_no"), QStringLiteral("Custom Background"),
                                     QStringLiteral("Do you want to set this image as your TV Background?")));
        EXPECT_TRUE(app.dialogs->saw(QStringLiteral("info"), QStringLiteral("Success"),
                                     QStringLiteral("TV Background updated successfully!")));
        // The stored background is a byte-for-byte copy of the dropped file, and the guest screen
        // switches to the stored path.
        EXPECT_EQ(read_file(app->resources().custom_background_path), read_file(path));
        EXPECT_EQ(app->guest_screen().background_path(), app->resources().custom_background_path);
        EXPECT_TRUE(app->guest_screen().has_background());
    }
}

TEST(Drops, TheDroppedItemsRules) {
    // handle_drop takes the items as the platform hands them over.
    const QString spaced_folder = QDir(home_path()).filePath(QStringLiteral("spaced dir"));
    QDir().mkpath(spaced_folder);
    const QString pic = QDir(home_path()).filePath(QStringLiteral("pic.png"));
    write_solid_picture(pic, 8, 8, Qt::red, "PNG");
    const QString gone = QDir(home_path()).filePath(QStringLiteral("gone.png"));
    struct Case {
        const char* what;
        QList<QUrl> items;
        bool asked;
        bool succeeded;
    };
    // In these cases the question appears exactly when the last item has a picture extension;
    // "pic.pngx" does not. A missing file, a web address and two pictures are still asked about
    // and then fail with an error.
    const Case cases[] = {
        {"one picture", {QUrl::fromLocalFile(pic)}, true, true},
        {"a picture that is not there", {QUrl::fromLocalFile(gone)}, true, false},
        {"a web address of a picture", {QUrl(QStringLiteral("http://127.0.0.1:9/pic.png"))}, true, false},
        {"two pictures name no single one",
         {QUrl::fromLocalFile(pic), QUrl::fromLocalFile(pic)},
         true,
         false},
        {"a folder among others is no game",
         {QUrl::fromLocalFile(spaced_folder), QUrl::fromLocalFile(pic + "x")},
         false,
         false},
        {"no picture",
         {QUrl::fromLocalFile(QDir(home_path()).filePath(QStringLiteral("notes.txt")))},
         false,
         false},
        {"nothing", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget_stored_background();
        AppHarness app;
        app.dialogs->answer(true);
        // Called directly, without drag events, so each list's handling is tested on its own.
        app->handle_drop(c.items);
        EXPECT_EQ(app.dialogs->saw(QStringLiteral("yes_no"), QStringLiteral("Custom Background"),
                                   QStringLiteral("Do you want to set this image as your TV Background?")),
                  c.asked);
        if (!c.asked) {
            EXPECT_TRUE(app.dialogs->shown.empty());
            continue;
        }
        // When asked, exactly two boxes show: the question and then the outcome.
        ASSERT_EQ(app.dialogs->shown.size(), 2u);
        const ShownDialog& last = *app.dialogs->last();
        if (c.succeeded) {
            EXPECT_EQ(last.kind, QStringLiteral("info"));
        } else {
            EXPECT_EQ(last.kind, QStringLiteral("error"));
            EXPECT_EQ(last.title, QStringLiteral("Error"));
            EXPECT_TRUE(last.text.startsWith(QStringLiteral("Failed to set background: ")));
            // After a failure the screen must not be showing the stored background path.
            EXPECT_FALSE(app->guest_screen().has_background() &&
                         app->guest_screen().background_path() == app->resources().custom_background_path);
        }
    }
}

TEST(Drops, SeveralItemsNameNoSingleOne) {
    const QString a = QDir(home_path()).filePath(QStringLiteral("a b.png"));
    const QString b = QDir(home_path()).filePath(QStringLiteral("c.png"));
    write_solid_picture(a, 8, 8, Qt::red, "PNG");
    write_solid_picture(b, 8, 8, Qt::blue, "PNG");
    {
        AppHarness app;
        app.dialogs->answer(true);
        // Two pictures are asked about, then refused with an error, and nothing is stored.
        drop_on(app.root.get(), {file_url(a), file_url(b)});
        ASSERT_EQ(app.dialogs->shown.size(), 2u);
        EXPECT_EQ(app.dialogs->shown[0].kind, QStringLiteral("yes_no"));
        EXPECT_EQ(app.dialogs->shown[1].kind, QStringLiteral("error"));
        EXPECT_FALSE(QFileInfo::exists(app->resources().custom_background_path));
    }
    {
        // Ending in something that is no picture: nothing at all.
        const QString notes = QDir(home_path()).filePath(QStringLiteral("notes.txt"));
        write_file(notes, "x");
        AppHarness app;
        // No answer is queued because no box is expected when the last item is no picture.
        drop_on(app.root.get(), {file_url(a), file_url(notes)});
        EXPECT_TRUE(app.dialogs->shown.empty());
    }
}

TEST(Drops, AnsweringNoChangesNothing) {
    AppHarness app;
    const QString pic = QDir(home_path()).filePath(QStringLiteral("pic.jpg"));
    write_solid_picture(pic, 8, 8, Qt::red, "JPEG");
    const QString before = app->guest_screen().background_path();
    // Answering no leaves only the question shown, nothing stored and the screen's background path
    // as it was.
    app.dialogs->answer(false);
    drop_on(app.root.get(), {file_url(pic)});
    EXPECT_EQ(app.dialogs->shown.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(app->resources().custom_background_path));
    EXPECT_EQ(app->guest_screen().background_path(), before);
}

TEST(Drops, DroppingTheStoredBackgroundItselfFailsAndKeepsIt) {
    AppHarness app;
    // The stored background is written first and then dropped onto itself; the attempt fails and
    // the kept bytes must be unchanged.
    write_solid_picture(app->resources().custom_background_path, 20, 10, QColor(9, 99, 199), "PNG");
    const QByteArray kept = read_file(app->resources().custom_background_path);
    app.dialogs->answer(true);
    drop_on(app.root.get(), {file_url(app->resources().custom_background_path)});
    ASSERT_EQ(app.dialogs->shown.size(), 2u);
    EXPECT_EQ(app.dialogs->last()->kind, QStringLiteral("error"));
    EXPECT_TRUE(app.dialogs->last()->text.startsWith(QStringLiteral("Failed to set background: ")));
    EXPECT_EQ(read_file(app->resources().custom_background_path), kept);
}

TEST(Drops, PictureDroppedWhileTheScreenIsOpenIsScaledToItAndThenReported) {
    AppHarness app;
    app->guest_screen().open();
    const QString pic = QDir(home_path()).filePath(QStringLiteral("drop.png"));
    // 300 by 200 is unlikely to match the canvas, so the size check shows the picture was scaled
    // to it.
    write_solid_picture(pic, 300, 200, QColor(0, 180, 90), "PNG");
    app.dialogs->answer(true);
    drop_on(app.root.get(), {file_url(pic)});
    // The success box comes only after scaling for the open screen, so the test waits up to ten
    // seconds for the second box.
    ASSERT_TRUE(wait_until([&] { return app.dialogs->shown.size() == 2; }, 10000));
    EXPECT_TRUE(app.dialogs->saw(QStringLiteral("info"), QStringLiteral("Success"),
                                 QStringLiteral("TV Background updated successfully!")));
    ASSERT_TRUE(app->guest_screen().background_image().has_value());
    EXPECT_EQ(app->guest_screen().background_image()->size(), app->guest_screen().canvas()->size());
    // A pixel near the corner keeps the solid colour through scaling, within a tolerance of 1.
    EXPECT_TRUE(near_colour(app->guest_screen().background_image()->pixel(10, 10), QColor(0, 180, 90), 1));
}

TEST(Drops, AFolderWithSpacesBecomesAGameNamedAfterIt) {
    AppHarness app;
    // The folder name holds spaces, and the game must keep the name whole.
    const QString folder = QDir(home_path()).filePath(QStringLiteral("Friday Night Hits"));
    QDir().mkpath(folder);
    // A tiny but real WAV file, so the folder holds one track.
    QByteArray wav("RIFF");
    const QByteArray pcm(800, '\0');
    // Each lambda copies the integer's bytes as laid out in memory, four or two bytes per header
    // field.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // The first length counts what follows it: 36 bytes of header plus the 800 sample bytes, 836
    // in all.
    wav += le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) +
           le16(2) + le16(16) + "data" + le32(pcm.size()) + pcm;
    write_file(QDir(folder).filePath(QStringLiteral("Track One.wav")), wav);
    // The URL ends in a slash, yet the game name still comes from the folder's own name rather
    // than an empty last segment.
    drop_on(app.root.get(), {QUrl::fromLocalFile(folder + QLatin1Char('/'))});
    EXPECT_TRUE(app->games().library().contains(QStringLiteral("Friday Night Hits")));
    // A dropped folder becomes a game with no "text" box asking for its name.
    for (const auto& d : app.dialogs->shown)
        EXPECT_NE(d.kind, QStringLiteral("text")) << "no name is asked for a dropped folder";
}
