# Installation layout and installers. Included from the top-level CMakeLists.txt.
#   Linux:   /usr/bin/qel_music_bingo, /usr/share/qel-music-bingo/resources, a .desktop entry and icons
#   macOS:   QEL Music Bingo.app with the resources in Contents/Resources, in a disk image
#   Windows: qel_music_bingo.exe with resources\ beside it, in an NSIS installer
set(BINGO_ICON_DIR ${CMAKE_SOURCE_DIR}/packaging/icons)
set(BINGO_RESOURCE_FILES logo.png qrcode.png Host_check_in.png tv_background.jpg win.wav)
list(TRANSFORM BINGO_RESOURCE_FILES PREPEND ${CMAKE_SOURCE_DIR}/resources/)

if(APPLE)
    set_target_properties(qel_music_bingo PROPERTIES
        MACOSX_BUNDLE TRUE
        OUTPUT_NAME "QEL Music Bingo"
        MACOSX_BUNDLE_INFO_PLIST ${CMAKE_SOURCE_DIR}/packaging/macos/Info.plist.in
        MACOSX_BUNDLE_BUNDLE_NAME "QEL Music Bingo"
        MACOSX_BUNDLE_GUI_IDENTIFIER "com.qelgames.musicbingo"
        MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
        MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}"
        MACOSX_BUNDLE_ICON_FILE "qel-music-bingo.icns")
    target_sources(qel_music_bingo PRIVATE ${BINGO_ICON_DIR}/qel-music-bingo.icns ${BINGO_RESOURCE_FILES})
    set_source_files_properties(${BINGO_ICON_DIR}/qel-music-bingo.icns ${BINGO_RESOURCE_FILES}
        PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
    install(TARGETS qel_music_bingo BUNDLE DESTINATION .)
    # The decoding helper sits beside the program's executable inside the bundle.
    install(TARGETS qel_music_bingo_decoder RUNTIME DESTINATION "QEL Music Bingo.app/Contents/MacOS")
    set(CPACK_GENERATOR DragNDrop)
    set(CPACK_DMG_VOLUME_NAME "QEL Music Bingo ${PROJECT_VERSION}")
elseif(WIN32)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/version.rc.in ${CMAKE_BINARY_DIR}/generated/version.rc @ONLY)
    target_sources(qel_music_bingo PRIVATE ${CMAKE_BINARY_DIR}/generated/version.rc)
    set_target_properties(qel_music_bingo PROPERTIES WIN32_EXECUTABLE TRUE)
    install(TARGETS qel_music_bingo RUNTIME DESTINATION .)
    install(TARGETS qel_music_bingo_decoder RUNTIME DESTINATION .)
    install(FILES ${BINGO_RESOURCE_FILES} DESTINATION resources)
    set(CPACK_GENERATOR NSIS)
    set(CPACK_NSIS_DISPLAY_NAME "QEL Music Bingo")
    set(CPACK_NSIS_PACKAGE_NAME "QEL Music Bingo ${PROJECT_VERSION}")
    set(CPACK_NSIS_MUI_ICON ${BINGO_ICON_DIR}/qel-music-bingo.ico)
    set(CPACK_NSIS_INSTALLED_ICON_NAME qel_music_bingo.exe)
    set(CPACK_NSIS_CREATE_ICONS_EXTRA
        "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\QEL Music Bingo.lnk' '$INSTDIR\\\\qel_music_bingo.exe'")
    set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$START_MENU\\\\QEL Music Bingo.lnk'")
    set(CPACK_PACKAGE_INSTALL_DIRECTORY "QEL Music Bingo")
else()
    install(TARGETS qel_music_bingo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The decoding helper, found beside the program.
    install(TARGETS qel_music_bingo_decoder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${BINGO_RESOURCE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/qel-music-bingo/resources)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/qel-music-bingo.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size 16 32 48 64 128 256 512)
        install(FILES ${BINGO_ICON_DIR}/qel-music-bingo-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME qel-music-bingo.png)
    endforeach()
    # Debian wants the copyright, a compressed changelog and a manual page.
    set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/qel-music-bingo)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright DESTINATION ${doc_dir})
    foreach(pair "changelog|changelog.gz" "qel_music_bingo.1|qel_music_bingo.1.gz")
        string(REPLACE "|" ";" pair ${pair})
        list(GET pair 0 src)
        list(GET pair 1 dst)
        add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${dst}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
            COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/linux/${src} > ${CMAKE_BINARY_DIR}/packaging/${dst}
            DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/${src})
        list(APPEND gz_outputs ${CMAKE_BINARY_DIR}/packaging/${dst})
    endforeach()
    add_custom_target(bingo_packaging_docs ALL DEPENDS ${gz_outputs})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${doc_dir})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/qel_music_bingo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_PACKAGE_NAME qel-music-bingo)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Plugins Qt loads at run time, which shlibdeps cannot see.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.com/qel-music-bingo")
endif()

set(CPACK_PACKAGE_NAME "qel-music-bingo")
set(CPACK_PACKAGE_VENDOR "QEL Games")
set(CPACK_PACKAGE_CONTACT "QEL Games <support@example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Music bingo host console")
set(CPACK_PACKAGE_DESCRIPTION "The console a music bingo host runs: games from audio folders or the\n official library, numbered PDF card sheets, clip playback with a countdown,\n a screen for the venue TV and the check of claimed cards.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/packaging/linux/copyright)
set(CPACK_STRIP_FILES ON)
include(CPack)
