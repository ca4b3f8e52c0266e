// The layers hold: no folder includes or links a folder above it or beside it that it does not use,
// and only the console and the windows use Qt Widgets. The same check is run on a small planted tree
// with one violation of each kind, so a check that stopped seeing them would fail here.
#include "tests/layers/layer_rules.h"

#include <gtest/gtest.h>

namespace {
LayerRules rules() { return program_layer_rules(BINGO_QT_WIDGETS_INCLUDE_DIR); }
} // namespace

TEST(LayerRules, TheProgramKeepsItsLayers) {
    const LayerRules r = rules();
    ASSERT_GT(r.widgets_headers.count("QWidget"), 0u) << "Qt Widgets' headers were not found";
    const std::vector<std::string> found = layer_violations(BINGO_SOURCE_DIR, r);
    std::string all;
    for (const std::string& v : found)
        all += v + "\n";
    EXPECT_TRUE(found.empty()) << all;
}

TEST(LayerRules, EveryKindOfViolationInThePlantedTreeIsFound) {
    const std::vector<std::string> found =
        layer_violations(std::string(BINGO_SOURCE_DIR) + "/tests/layers/planted", rules());
    const std::vector<std::string> expected = {
        "audio/decoder/main.cpp:2 includes base/post.h: audio/decoder may use nothing of ours",
        "base/result.h:2 includes game/card_types.h: base may use nothing of ours",
        "cards/sheet.h:3 includes QLabel: Qt Widgets is for the console and the windows only",
        "game/rules.cpp:4 includes console/qel_bingo_app.h: game may use base",
        "guest_screen/frame_renderer.cpp:2 includes QtWidgets/QPushButton: Qt Widgets is for the console "
        "and the windows only",
        "online/CMakeLists.txt: bingo_online links Qt6::Widgets: Qt Widgets is for the console and the "
        "windows only",
        "online/CMakeLists.txt: bingo_online links bingo_cards: online may use base",
    };
    EXPECT_EQ(found, expected);
}
