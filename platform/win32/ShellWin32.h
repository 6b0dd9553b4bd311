// The Windows shell call behind OpenInTextViewer, replaceable by tests so that
// they can check the call without starting Notepad.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace plat {

// The signature of ShellExecuteA.
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                                                LPCSTR directory, INT showCommand);

// Makes OpenInTextViewer call fn in place of ShellExecuteA; nullptr restores
// ShellExecuteA.
void SetShellExecuteForTests(ShellExecuteFunction fn);

}  // namespace plat
