# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the
# "posix" thread model, which std::thread and std::mutex need).
#
#   cmake --preset windows        batch program only (see CMakePresets.json)
#   cmake --preset windows-gui    with the window; Qt from scripts/qt-mingw.sh,
#                                 its prefix in the environment as DBFCHECK_QT_MINGW
#
# Without Qt the programs are linked statically (libgcc, libstdc++,
# winpthread), so the .exe files run on Windows and under Wine without any
# MinGW DLL beside them. With Qt, whose DLLs use the MinGW runtime DLLs, the
# programs use those DLLs too (DBFCHECK_STATIC_RUNTIME=OFF): one C++ runtime
# in the process.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

# GCC for Windows does not align the stack for spilled 32-byte vectors, so
# an aligned move of one would fault; the assembler writes every aligned
# vector move as an unaligned one (same speed on aligned data), which lets
# the checker's AVX2 forms run on Windows too.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(DEFINED ENV{DBFCHECK_QT_MINGW} AND NOT "$ENV{DBFCHECK_QT_MINGW}" STREQUAL "")
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{DBFCHECK_QT_MINGW})
  # Qt's build tools (moc) are the build machine's own.
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()

if(NOT DEFINED DBFCHECK_STATIC_RUNTIME OR DBFCHECK_STATIC_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()

# Test programs built here run under Wine on the build machine.
find_program(DBFCHECK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT DBFCHECK_WINE)
  find_program(DBFCHECK_WINE NAMES wine64 wine)
endif()
if(DBFCHECK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DBFCHECK_WINE})
endif()
