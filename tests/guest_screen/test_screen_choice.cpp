// Which screen the Guest Screen opens on, as a table.
#include "guest_screen/screen_choice.h"

#include <gtest/gtest.h>

// Each row gives the screens, the main window's screen name and the name chosen last time, and
// expects an index into the screens or -1. Even a single screen gives -1, since the main window
// already covers it. The last choice wins over size unless it is the main window's screen or is
// gone. Otherwise the largest other screen wins, so laptop, projector, big, tv gives 2, big's
// 3840x2160 outranking tv's 1920x1080.
TEST(ScreenChoice, AnotherScreenThanTheMainWindowsTheOneChosenLastTimeElseTheLargest) {
    const ScreenInfo laptop{QStringLiteral("laptop"), QRect(0, 0, 1280, 800)};
    const ScreenInfo tv{QStringLiteral("tv"), QRect(1280, 0, 1920, 1080)};
    const ScreenInfo projector{QStringLiteral("projector"), QRect(-1024, 0, 1024, 768)};
    const ScreenInfo big{QStringLiteral("big"), QRect(3200, 0, 3840, 2160)};
    // Twin has tv's size, so the tie goes to tv, the earlier of the two in the list.
    const ScreenInfo twin{QStringLiteral("twin"), QRect(7040, 0, 1920, 1080)};
    struct Case {
        const char* what;
        std::vector<ScreenInfo> screens;
        const char* main;
        const char* last;
        int expected;
    };
    const Case cases[] = {
        {"no screen", {}, "laptop", "", -1},
        {"one screen: a window", {laptop}, "laptop", "", -1},
        {"one screen, chosen before", {laptop}, "laptop", "laptop", -1},
        {"the other of two", {laptop, tv}, "laptop", "", 1},
        {"main window on the TV", {laptop, tv}, "tv", "", 0},
        {"largest of the others", {laptop, projector, big, tv}, "laptop", "", 2},
        {"first of equal sizes", {laptop, tv, twin}, "laptop", "", 1},
        {"chosen last time, though smaller", {laptop, big, projector}, "laptop", "projector", 2},
        {"chosen last time is the main window's", {laptop, tv, projector}, "laptop", "laptop", 1},
        {"chosen last time is gone", {laptop, tv}, "laptop", "projector", 1},
        {"main window's screen unknown", {laptop, tv}, "", "", 1},
    };
    // The row's description goes into the failure message, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(choose_guest_screen(c.screens, QString::fromUtf8(c.main), QString::fromUtf8(c.last)),
                  c.expected)
            << c.what;
}

// The window's current screen is an extra input. A window already on a screen other than the main
// one stays there. From the main window's screen it moves as the guest screen choice would. With a
// single screen it gets index 0, where the guest screen choice gives -1.
TEST(ScreenChoice, F11NeverCoversTheMainWindowsScreenWhileAnotherExists) {
    const ScreenInfo laptop{QStringLiteral("laptop"), QRect(0, 0, 1280, 800)};
    const ScreenInfo tv{QStringLiteral("tv"), QRect(1280, 0, 1920, 1080)};
    const ScreenInfo side{QStringLiteral("side"), QRect(3200, 0, 1024, 768)};
    struct Case {
        const char* what;
        std::vector<ScreenInfo> screens;
        const char* window;
        const char* main;
        const char* last;
        int expected;
    };
    const Case cases[] = {
        {"on the TV: there", {laptop, tv}, "tv", "laptop", "", 1},
        {"on a side monitor the host chose: there", {laptop, tv, side}, "side", "laptop", "tv", 2},
        {"on the console's screen: the TV", {laptop, tv}, "laptop", "laptop", "", 1},
        {"on the console's screen: the TV chosen last time",
         {laptop, tv, side},
         "laptop",
         "laptop",
         "side",
         2},
        {"on the console's screen, the only one", {laptop}, "laptop", "laptop", "tv", 0},
        {"its screen unknown: the TV", {laptop, tv}, "", "laptop", "", 1},
        {"no screen", {}, "laptop", "laptop", "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(full_screen_target(c.screens, QString::fromUtf8(c.window), QString::fromUtf8(c.main),
                                     QString::fromUtf8(c.last)),
                  c.expected)
            << c.what;
}

// The TV is matched by name, not geometry, so tv_4k counts as it. A TV with an empty rectangle
// does not count. A TV that is also the main window's screen gives -1.
TEST(ScreenChoice, BackToTheTvOnlyWhenItsScreenIsThereAndIsNotTheConsoles) {
    const ScreenInfo laptop{QStringLiteral("laptop"), QRect(0, 0, 1280, 800)};
    const ScreenInfo tv{QStringLiteral("tv"), QRect(1280, 0, 1920, 1080)};
    const ScreenInfo tv_4k{QStringLiteral("tv"), QRect(1280, 0, 3840, 2160)};
    const ScreenInfo side{QStringLiteral("side"), QRect(3200, 0, 1024, 768)};
    // An empty QRect, which the case labels describe as a TV without a mode yet.
    const ScreenInfo tv_off{QStringLiteral("tv"), QRect()};
    struct Case {
        const char* what;
        std::vector<ScreenInfo> screens;
        const char* tv;
        const char* main;
        int expected;
    };
    const Case cases[] = {
        {"the TV is back", {laptop, tv}, "tv", "laptop", 1},
        {"the TV is back in another mode", {laptop, tv_4k}, "tv", "laptop", 1},
        {"another screen came, not the TV", {laptop, side}, "tv", "laptop", -1},
        {"the TV without a mode yet", {laptop, tv_off}, "tv", "laptop", -1},
        {"the console moved to the TV", {laptop, tv}, "tv", "tv", -1},
        {"no TV known", {laptop, tv}, "", "laptop", -1},
        {"the TV among three", {side, laptop, tv}, "tv", "laptop", 2},
    };
    // The expected value is the TV's position in the list, as in the three-screen row giving 2.
    for (const Case& c : cases)
        EXPECT_EQ(tv_screen_to_return_to(c.screens, QString::fromUtf8(c.tv), QString::fromUtf8(c.main)),
                  c.expected)
            << c.what;
}
