# The Windows installer (cpack -G NSIS in build-windows-gui, see
# scripts/windows-installer.sh): NSIS's makensis from Debian's nsis package
# packs the folder that scripts/windows-zip.sh stages for the zip, so the
# installer and the zip hold the same files. The script is ours:
# dist/windows/NSIS.template.in (CPack looks for its template on
# CMAKE_MODULE_PATH first).

set(DBFCHECK_WINDOWS_STAGE ${PROJECT_BINARY_DIR}/zip/dbfcheck)
install(DIRECTORY ${DBFCHECK_WINDOWS_STAGE}/ DESTINATION .)

list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/dist/windows)
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME dbfcheck)
set(CPACK_PACKAGE_VENDOR "${DBFCHECK_PUBLISHER}")
set(CPACK_PACKAGE_FILE_NAME "dbfcheck-${PROJECT_VERSION}-windows-x64-setup")
set(CPACK_PACKAGE_INSTALL_DIRECTORY dbfcheck)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/dist/windows/dbfcheck.ico)
# Everything inside the stage is the program's; nothing else is packed.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES OFF)  # stripped in the stage already
include(CPack)
