// Where the console puts a window of its own so that it hides none of the main window's controls.
#include "base/window_place.h"

#include <gtest/gtest.h>
#include <optional>

namespace {
// A main window of 1280 x 800 with controls on the left and right, a free stretch (a list) between.
const QRect OWNER(0, 0, 1280, 800);
const std::vector<QRect> CONTROLS{
    {30, 200, 580, 30},   // buttons above the list
    {480, 240, 130, 20},  // a switch beside them
    {30, 780, 580, 20},   // a button under the list
    {660, 200, 570, 560}, // the player's controls on the right
};

bool hides_none(const QRect& r, const std::vector<QRect>& controls) {
    for (const QRect& c : controls)
        if (r.intersects(c))
            return false;
    return true;
}
} // namespace

TEST(WindowPlace, BesideTheOwnerWhereTheScreenHasRoomElseInAFreeStretchElseHidingTheLeast) {
    struct Case {
        const char* what;
        QRect area;
        QSize wanted, smallest;
        std::optional<QRect> exactly; // else: inside the area, clear of the controls, at least `smallest`
    };
    const std::vector<Case> cases{
        {"room to the right", QRect(0, 0, 2560, 1440), {820, 440}, {520, 300}, QRect(1280, 0, 820, 440)},
        {"room only to the left",
         QRect(-900, 0, 2180, 800),
         {820, 440},
         {520, 300},
         QRect(-820, 0, 820, 440)},
        {"room only below", QRect(0, 0, 1280, 1400), {820, 440}, {520, 300}, QRect(0, 800, 820, 440)},
        {"no room beside: the free stretch, made smaller", OWNER, {820, 440}, {520, 300}, std::nullopt},
        {"no room beside, a small window at its own size", OWNER, {420, 130}, {420, 130}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = place_clear_of(c.wanted, c.smallest, OWNER, c.area, CONTROLS);
        if (c.exactly) {
            EXPECT_EQ(r, *c.exactly);
            continue;
        }
        EXPECT_TRUE(c.area.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_TRUE(hides_none(r, CONTROLS))
            << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_GE(r.width(), c.smallest.width());
        EXPECT_GE(r.height(), c.smallest.height());
        EXPECT_LE(r.width(), c.wanted.width());
        EXPECT_LE(r.height(), c.wanted.height());
    }
    // The largest size that fits is taken: the free stretch is 660 x 520 (x 0..659 up to the player's
    // controls, y 260..779 between the buttons).
    const QRect in_stretch = place_clear_of({820, 440}, {520, 300}, OWNER, OWNER, CONTROLS);
    EXPECT_EQ(in_stretch.height(), 440);
    EXPECT_GE(in_stretch.width(), 570);
}

TEST(WindowPlace, WhereNoPlaceIsFreeItHidesTheLeastAndStaysOnTheScreen) {
    // Controls everywhere but one corner too small for the window.
    const std::vector<QRect> crowded{{0, 0, 1280, 500}, {0, 500, 900, 300}};
    const QRect r = place_clear_of({420, 400}, {420, 400}, OWNER, OWNER, crowded);
    EXPECT_TRUE(OWNER.contains(r));
    EXPECT_EQ(r.size(), QSize(420, 400));
    // Every place hides 420 x 100 of the first control; bottom right hides the least of the second.
    EXPECT_EQ(r, QRect(860, 400, 420, 400));
}
