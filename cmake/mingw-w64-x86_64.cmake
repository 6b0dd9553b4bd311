# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the
# "posix" thread model, which std::thread and std::mutex need).
#
#   cmake --preset windows        (see CMakePresets.json)
#
# The programs are linked statically (libgcc, libstdc++, winpthread), so the
# .exe files run on Windows and under Wine without any MinGW DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs built here run under Wine on the build machine.
find_program(DBFCHECK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT DBFCHECK_WINE)
  find_program(DBFCHECK_WINE NAMES wine64 wine)
endif()
if(DBFCHECK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DBFCHECK_WINE})
endif()
