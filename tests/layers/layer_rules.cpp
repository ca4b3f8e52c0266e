/*
 * Builds the program's layer table and walks the source tree, checking every include and every
 * target_link_libraries call against it. layer_violations recurses through each top folder named
 * in the rules, sending .h, .cpp and .in files to check_source and CMakeLists.txt files to
 * check_links. Both map a path or library name to a layer (deepest folder, or longest library
 * prefix). They report a target in a layer outside the source layer's uses set, and Qt Widgets
 * used outside the allowed files. Results are readable strings, sorted so their order is fixed.
 */
#include "tests/layers/layer_rules.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

// If the include folder cannot be read, ec is set and the loop runs zero times, leaving only
// "QtWidgets" in the header set; the program test asserts QWidget was found for this reason.
LayerRules program_layer_rules(const fs::path& qt_widgets_include_dir) {
    LayerRules r;
    r.uses = {
        {"base", {}},
        {"game", {"base"}},
        {"library", {"base", "game"}},
        {"pictures", {"base"}},
        {"cards", {"base", "game", "pictures"}},
        {"night", {"base", "game", "cards", "pictures"}},
        {"audio", {"base", "audio/decoder"}},
        // The helper program: plain C++ and FFmpeg, none of the console's code.
        {"audio/decoder", {}},
        {"precheck", {"base", "audio", "cards", "game", "pictures"}},
        {"guest_screen", {"base", "game", "pictures"}},
        {"online", {"base"}},
        {"players", {"base"}},
        {"console",
         {"base", "game", "library", "pictures", "cards", "night", "audio", "precheck", "guest_screen",
          "online", "players"}},
    };
    r.widgets_allowed = {"console", "guest_screen/guest_screen_window", "precheck/check_game_window"};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(qt_widgets_include_dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Keeps names that start with 'Q' and have no dot, so lowercase ".h" files are skipped;
        // each is stored bare and with the "QtWidgets/" prefix so both <QLabel> and
        // <QtWidgets/QLabel> match.
        if (!name.empty() && name[0] == 'Q' && name.find('.') == std::string::npos) {
            r.widgets_headers.insert(name);
            r.widgets_headers.insert("QtWidgets/" + name);
        }
    }
    r.widgets_headers.insert("QtWidgets");
    return r;
}

namespace {

// std::set iterates sorted, so a message reads "base, game, pictures" in a stable order; an empty
// set prints as "nothing of ours".
std::string join(const std::set<std::string>& names) {
    if (names.empty())
        return "nothing of ours";
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The deepest folder of the rules that holds `relative` (a path with '/' separators), or "".
std::string layer_of(const std::string& relative, const LayerRules& rules) {
    // Appending "/" keeps "audio" from matching a sibling such as "audio_x/";
    // "audio/decoder/main.cpp" matches both "audio" and "audio/decoder", and the longer one wins.
    std::string best;
    for (const auto& [folder, uses] : rules.uses)
        if (relative.rfind(folder + "/", 0) == 0 && folder.size() > best.size())
            best = folder;
    return best;
}

bool widgets_allowed(const std::string& relative, const LayerRules& rules) {
    // When there is no dot, rfind gives npos and the whole path is the stem;
    // "precheck/check_game_window.cpp" matches exactly, while "console/x.h" matches by folder
    // prefix.
    const std::string stem = relative.substr(0, relative.rfind('.'));
    for (const std::string& allowed : rules.widgets_allowed)
        if (stem == allowed || relative.rfind(allowed + "/", 0) == 0)
            return true;
    return false;
}

// The layer a library of ours belongs to ("bingo_guest_screen_window" -> "guest_screen").
std::string layer_of_library(const std::string& library, const LayerRules& rules) {
    // Callers pass only names starting with "bingo_". Folders are compared by their first
    // component, so "audio/decoder" counts as "audio". A name matches whole or followed by "_",
    // and the longest such folder wins.
    const std::string name = library.substr(std::string("bingo_").size());
    std::string best;
    for (const auto& [folder, uses] : rules.uses) {
        const std::string flat = folder.substr(0, folder.find('/'));
        if ((name == flat || name.rfind(flat + "_", 0) == 0) && flat.size() > best.size())
            best = flat;
    }
    return best;
}

void check_source(const fs::path& file, const std::string& relative, const std::string& layer,
                  const LayerRules& rules, std::vector<std::string>& out) {
    // For `#include "base/result.h"` m[1] is the quote and m[2] is "base/result.h"; the line
    // counter starts at 1 to match the reported positions.
    static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line))
            continue;
        const std::string target = m[2].str();
        const std::string where = relative + ":" + std::to_string(number) + " includes " + target;
        // Angle-bracket includes are checked only against the Widgets headers, never against the
        // layers.
        if (m[1] == "<") {
            if (rules.widgets_headers.count(target) && !widgets_allowed(relative, rules))
                out.push_back(where + ": Qt Widgets is for the console and the windows only");
            continue;
        }
        // A quoted include outside every listed folder, or within the same layer, is not a
        // crossing.
        const std::string target_layer = layer_of(target, rules);
        if (target_layer.empty() || target_layer == layer)
            continue;
        // layer is always a key here because only files under listed folders are read;
        // game/rules.cpp including console/qel_bingo_app.h gives "game may use base".
        if (!rules.uses.at(layer).count(target_layer))
            out.push_back(where + ": " + layer + " may use " + join(rules.uses.at(layer)));
    }
}

// target_link_libraries(<target> ...) calls of one CMakeLists.txt, comments removed.
void check_links(const fs::path& file, const std::string& relative, const LayerRules& rules,
                 std::vector<std::string>& out) {
    std::ifstream in(file);
    std::stringstream text;
    std::string line;
    // Cutting each line at '#' drops CMake comments, so a commented-out call is not matched.
    while (std::getline(in, line))
        text << line.substr(0, line.find('#')) << '\n';
    const std::string all = text.str();
    static const std::regex call(R"(target_link_libraries\s*\(([^)]*)\))");
    // "::" is part of a word so "Qt6::Widgets" stays whole; keywords such as PRIVATE are words too
    // but are skipped because they lack the "bingo_" prefix.
    static const std::regex word(R"([A-Za-z0-9_:]+)");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string args = (*it)[1].str();
        std::vector<std::string> words;
        for (auto w = std::sregex_iterator(args.begin(), args.end(), word); w != std::sregex_iterator(); ++w)
            words.push_back(w->str());
        if (words.empty() || words[0].rfind("bingo_", 0) != 0)
            continue;
        const std::string target = words[0];
        const std::string layer = layer_of_library(target, rules);
        if (layer.empty())
            continue;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& lib = words[i];
            const std::string where = relative + ": " + target + " links " + lib;
            if (lib == "Qt6::Widgets") {
                // What follows the layer name: "bingo_guest_screen_window" gives "_window" and
                // "bingo_online" gives "", so only the console and targets named exactly layer
                // plus "_window" may link Widgets.
                const std::string suffix = target.substr(std::string("bingo_").size() + layer.size());
                if (layer != "console" && suffix != "_window")
                    out.push_back(where + ": Qt Widgets is for the console and the windows only");
                continue;
            }
            // Libraries not of ours, and the two named ones, are not bound to any layer.
            if (lib.rfind("bingo_", 0) != 0 || lib == "bingo_flags" || lib == "bingo_hpdf")
                continue;
            const std::string lib_layer = layer_of_library(lib, rules);
            if (lib_layer.empty() || lib_layer == layer)
                continue;
            if (!rules.uses.at(layer).count(lib_layer))
                out.push_back(where + ": " + layer + " may use " + join(rules.uses.at(layer)));
        }
    }
}

} // namespace

std::vector<std::string> layer_violations(const fs::path& root, const LayerRules& rules) {
    std::vector<std::string> out;
    for (const auto& [folder, uses] : rules.uses) {
        // Nested folders are reached by the recursive walk of their top folder, where layer_of
        // still picks the deeper rule.
        if (folder.find('/') != std::string::npos)
            continue; // read with its top folder
        std::error_code ec;
        // A missing folder sets ec and ends this walk without a report.
        for (auto it = fs::recursive_directory_iterator(root / folder, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            if (!it->is_regular_file())
                continue;
            // generic_string uses '/' separators, the form the rule keys and messages use.
            const std::string relative = fs::relative(it->path(), root).generic_string();
            const std::string ext = it->path().extension().string();
            if (ext == ".h" || ext == ".cpp" || ext == ".in")
                check_source(it->path(), relative, layer_of(relative, rules), rules, out);
            else if (it->path().filename() == "CMakeLists.txt")
                check_links(it->path(), relative, rules, out);
        }
    }
    // Sorting removes the dependence on directory order, so the planted test can compare against a
    // fixed list.
    std::sort(out.begin(), out.end());
    return out;
}
