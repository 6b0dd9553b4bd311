# Installation on Linux and the Debian package (cpack -G DEB, see ./dev package).
#
# /usr/bin/dbfcheck                              the program
# /usr/share/applications/dbfcheck.desktop       menu entry (the window)
# /usr/share/icons/hicolor/*/apps/dbfcheck.*     icon, PNG sizes and SVG
# /usr/share/man/man1/dbfcheck.1.gz              manual page (Russian)
# /usr/share/doc/dbfcheck/copyright, changelog.gz

include(GNUInstallDirs)

set(DBFCHECK_DIST ${PROJECT_SOURCE_DIR}/dist)

install(TARGETS dbfcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(DBFCHECK_GUI)
  # Without the window the program is only a batch tool: no menu entry.
  install(FILES ${DBFCHECK_DIST}/linux/dbfcheck.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  file(GLOB DBFCHECK_ICON_SIZES LIST_DIRECTORIES true RELATIVE ${DBFCHECK_DIST}/icons/hicolor
       ${DBFCHECK_DIST}/icons/hicolor/*)
  foreach(size IN LISTS DBFCHECK_ICON_SIZES)
    install(FILES ${DBFCHECK_DIST}/icons/hicolor/${size}/apps/dbfcheck.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
  endforeach()
  install(FILES ${DBFCHECK_DIST}/icons/dbfcheck.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Debian wants manual pages and changelogs compressed, reproducibly (-n: no
# name or time stamp in the .gz).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(DBFCHECK_GZ_DIR ${PROJECT_BINARY_DIR}/dist)
function(dbfcheck_gzip source output)
  add_custom_command(OUTPUT ${DBFCHECK_GZ_DIR}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DBFCHECK_GZ_DIR}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${DBFCHECK_GZ_DIR}/${output}
    DEPENDS ${source} VERBATIM)
endfunction()
configure_file(${DBFCHECK_DIST}/linux/dbfcheck.1.in ${DBFCHECK_GZ_DIR}/dbfcheck.1 @ONLY)
dbfcheck_gzip(${DBFCHECK_GZ_DIR}/dbfcheck.1 dbfcheck.1.gz)
dbfcheck_gzip(${DBFCHECK_DIST}/linux/changelog changelog.gz)
add_custom_target(dbfcheck_dist ALL DEPENDS ${DBFCHECK_GZ_DIR}/dbfcheck.1.gz ${DBFCHECK_GZ_DIR}/changelog.gz)

install(FILES ${DBFCHECK_GZ_DIR}/dbfcheck.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${DBFCHECK_DIST}/linux/copyright ${DBFCHECK_GZ_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The newest changelog entry names the version being packaged.
file(STRINGS ${DBFCHECK_DIST}/linux/changelog DBFCHECK_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT DBFCHECK_CHANGELOG_TOP MATCHES "^dbfcheck \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/linux/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()

# --- CPack: the .deb ------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dbfcheck)
set(CPACK_PACKAGE_VENDOR "${DBFCHECK_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "dbfcheck maintainers <maintainers@users.noreply.c-seed-6e5081cb.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (dialog buttons, standard messages) come from Qt's Russian
# translation; result.txt is opened with xdg-open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# CPack indents the lines below the summary and turns an empty line into " .".
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test and correct damaged dBase tables")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "dbfcheck tests dBase tables (a .dbf file with an optional .dbt memo file,
text in the DOS 866 code page) for damaged field contents: characters
outside the allowed set, impossible dates, bad logical and numeric values.

In its window the operator walks through every faulty field and types a
correction, which is written back to the table. Started with -t and a list
file, it tests every listed table without a window and writes one verdict
per table to result.txt.")
include(CPack)
