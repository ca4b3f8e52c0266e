#pragma once
// The phone page's files, compiled into the program from players/web/ so that the server needs
// nothing from outside, not even the internet.
#include <cstddef>
#include <string_view>

struct WebFile {
    std::string_view name; // as in players/web/
    std::string_view type; // its Content-Type
    std::string_view bytes;
};

// Null for a name that is not one of them.
const WebFile* find_web_file(std::string_view name);
// Every file, for the size check.
const WebFile* web_files_begin();
const WebFile* web_files_end();
