#pragma once
// The layers of the product code and the check that holds them: which folder may include and link
// which. Plain C++ and the file system only, so the check itself depends on nothing it checks.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

struct LayerRules {
    // Folder (relative to the tree's root, e.g. "cards" or "audio/decoder") -> the folders of ours it
    // may include and link besides itself. The deepest listed folder of a file decides.
    std::map<std::string, std::set<std::string>> uses;
    // Files (relative paths without extension, e.g. "guest_screen/guest_screen_window") and folders
    // that may use Qt Widgets; everything else may not.
    std::set<std::string> widgets_allowed;
    // Header names that belong to Qt Widgets (<QWidget>, <QtWidgets/QLabel>, ...).
    std::set<std::string> widgets_headers;
};

// The program's rules, with the Widgets headers read from Qt's include folder.
LayerRules program_layer_rules(const std::filesystem::path& qt_widgets_include_dir);

// Every include and link in the tree under `root` that breaks `rules`, one readable line each
// ("cards/card_draw.cpp:3 includes console/qel_bingo_app.h: cards may use base, game, pictures").
// Folders not named in the rules (tests, bench, build, ...) are not read.
std::vector<std::string> layer_violations(const std::filesystem::path& root, const LayerRules& rules);
