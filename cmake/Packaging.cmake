include(GNUInstallDirs)

install(TARGETS palimora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET palimora_window)
  install(TARGETS palimora_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/palimora)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/palimora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/palimora.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME palimora)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/palimora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Debian wants the manual and the changelog compressed, without time stamps.
set(pkg_gen ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pkg_gen})
foreach(pair "palimora.1;palimora.1.gz" "changelog;changelog.gz")
  list(GET pair 0 src)
  list(GET pair 1 dst)
  add_custom_command(OUTPUT ${pkg_gen}/${dst}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/${src} > ${pkg_gen}/${dst}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${src})
  list(APPEND pkg_files ${pkg_gen}/${dst})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${pkg_files})
install(FILES ${pkg_gen}/palimora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkg_gen}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/palimora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME palimora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Palimora developers <palimora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "join several image files into one picture")
set(CPACK_PACKAGE_DESCRIPTION "Palimora joins BMP, GIF, PNG, JPEG, WebP, TIFF, HEIF/HEIC, AVIF and
JPEG XL files side by side or one under another, pixel for pixel on white, and writes one JPEG or PNG file. It
has a desktop window and a batch mode for the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins and data the libraries' dependencies do not name: the icon's SVG
# engine and Qt's own Japanese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-ipafont-gothic, libqt6svg6, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
