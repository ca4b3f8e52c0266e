/*
 * Fills a BuildSettings from macros set at build time in the generated values header, leaving
 * extra_ca_file empty, and returns the version string from the same header.
 */
#include "base/build_settings.h"
#include "build_settings_values.h"

BuildSettings BuildSettings::from_build() {
    BuildSettings s;
    s.update_check_url = QStringLiteral(BINGO_UPDATE_CHECK_URL);
    s.drive_folder_id = QStringLiteral(BINGO_GOOGLE_DRIVE_FOLDER_ID);
    s.drive_api_key = QStringLiteral(BINGO_GOOGLE_DRIVE_API_KEY);
    s.brand_line = QString::fromUtf8(BINGO_BRAND_LINE);
    s.drive_api_base = QStringLiteral(BINGO_GOOGLE_DRIVE_API_BASE);
    s.drive_download_base = QStringLiteral(BINGO_GOOGLE_DRIVE_DOWNLOAD_BASE);
    return s;
}

QString program_version() { return QStringLiteral(BINGO_VERSION); }
