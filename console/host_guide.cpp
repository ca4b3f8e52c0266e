/*
 * Supplies the texts about running the show: one section of the user manual and the tutorial's
 * third step, as fixed strings built without inputs or state.
 */
#include "console/host_guide.h"

#include <QStringList>

QString host_guide_manual_section() {
    // Each entry is one paragraph of the section. The empty first entry becomes an empty first
    // line ahead of the heading. The items start with three spaces and a dash so that they line up
    // under the heading. The TV-screen paragraph describes what the Guest Screen's operations do:
    // full screen on a second screen when one is there, a window with one screen, F11 or a double
    // click to toggle, and Escape to leave. It also matches how a full-screen choice saves its
    // screen's name for next time.
    const QStringList lines = {
        QString(),
        QStringLiteral("RUNNING THE SHOW"),
        QStringLiteral(
            "   - The TV screen: there is nothing to drag. With the venue TV connected as a second screen "
            "('Extended Display'), 'OPEN TV SCREEN' (or F5) opens the Guest Screen full screen on the TV by "
            "itself, on the screen you last put it full screen on when that screen is connected. With only "
            "one screen it opens as a window. F11 or a double click on it turns full screen on and off; "
            "Escape turns it back into a window."),
        QStringLiteral(
            "   - The three patterns: SINGLE is one complete line of five (a row, a column or a diagonal), "
            "DOUBLE is two complete lines, BLACKOUT is every square of the card. 'FREE SPACE' squares count "
            "as played. Click SINGLE, DOUBLE or BLACKOUT to choose the pattern that wins now; the TV shows "
            "it."),
        QStringLiteral(
            "   - Checking a claim: press 'BINGO / PAUSE' (or B). The music pauses and the WINNER "
            "VERIFICATION window opens. Type the number printed on the player's card and press 'VERIFY "
            "CARD'. The answer names the game the card was found in: card numbers start again at 1 in "
            "every game, so check that it is the game printed on the player's card. The card found is "
            "shown on the TV's grid with its played squares in green; for a winner the answer also tells "
            "since which song it has been complete. 'CLEAR TV GRID' takes the card off the TV; 'Continue to "
            "...' switches the "
            "pattern and resumes; 'CONTINUE CURRENT ROUND' resumes with the same pattern."),
        QStringLiteral(
            "   - STOP (or S) asks first. Answering Yes ends the game in progress: the music stops, the "
            "songs played so far, the history and the TV's list are cleared, and the game's tracks are "
            "shuffled into a new order from song 1. The games, the printed cards, the pattern and your "
            "settings stay."),
        QStringLiteral(
            "   - AUTO-PLAY on: at the end of each clip the next song starts after a short pause, and a song "
            "that cannot play is skipped with a note in the now-playing line. AUTO-PLAY off: each clip "
            "fades out at the end of Play(s) and the program asks whether to stop and reset the game; "
            "answer No to keep the game and press 'NEXT SONG >>' (or the Right arrow) when you are ready."),
        QStringLiteral(
            "   - The keys of the show are listed above under KEYS FOR THE SHOW: a presenter clicker works "
            "too."),
        QStringLiteral(
            "   - The live winners and the forecast start from the songs played so far and leave out songs "
            "that could not play. They say when cards have already won the pattern, and when no card can "
            "win it any more."),
        QStringLiteral(
            "   - Paper: in the PRINTING section choose Letter or A4 before 'GENERATE PDF CARDS'. The cards "
            "keep their size, centred on the page; the choice is remembered."),
        QStringLiteral(
            "   - CHECK GAME also lists tracks without a title, titles with a character that no card font "
            "has, and titles too long for a card cell even at the smallest size. Its windows open beside "
            "the main window, or over a part of it without buttons."),
        QStringLiteral(
            "   - Cards print titles in every script (Greek, Cyrillic, Japanese, Chinese, Korean, Arabic, "
            "Hebrew, Devanagari, Thai, emoji). A title too big for its cell at the chosen font size is "
            "printed smaller in that cell only."),
    };
    // Every entry, the last one included, gets its own trailing newline, so the text ends with a
    // newline and its first line is empty.
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// The heading of the tutorial step whose body comes from tutorial_show_step_text.
QString tutorial_show_step_title() {
    return QStringLiteral("Step 3: Running the Show");
}

// A shortened form of the manual section, with one dash line per topic separated by single
// newlines, and blank lines around the list. The keys named here (Right arrow or N, Space, B) and
// the F11 and Escape wording repeat what the manual section says, so a change to either text needs
// the same change in the other.
QString tutorial_show_step_text() {
    return QStringLiteral(
        "A few things to know during the show:\n\n"
        "- The TV screen needs no dragging: with the TV connected as a second screen, 'OPEN TV SCREEN' "
        "opens full screen on it by itself. F11 turns full screen on and off, Escape makes it a window.\n"
        "- SINGLE, DOUBLE and BLACKOUT choose the winning pattern: one line, two lines or the whole card.\n"
        "- When a player calls BINGO, press 'BINGO / PAUSE', type the card number and press 'VERIFY "
        "CARD'. Check that the game named in the answer is the one on the player's card.\n"
        "- STOP asks first, then resets the game: the songs played and the history start again.\n"
        "- With AUTO-PLAY off, press 'NEXT SONG >>' for each song.\n"
        "- Keys: Right arrow or N for the next song, Space to play or pause, B for BINGO / PAUSE.\n\n"
        "The 'USER MANUAL' explains all of this in full.");
}
