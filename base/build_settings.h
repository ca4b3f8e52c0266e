#pragma once
// Values fixed with the build (CMake cache variables). Tests construct their own with local addresses.
#include <QString>

struct BuildSettings {
    QString update_check_url;
    QString drive_folder_id;
    QString drive_api_key;
    QString brand_line;
    // Hosts of the Drive API ("/drive/v3/files") and of the direct-download endpoint ("/uc").
    QString drive_api_base;
    QString drive_download_base;
    // An extra certificate authority file to trust besides the system's; empty in the real program.
    QString extra_ca_file;

    static BuildSettings from_build();
};

// The program's version, from the project's version in the build.
QString program_version();
