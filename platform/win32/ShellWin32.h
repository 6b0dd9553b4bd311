// The Windows calls behind OpenInTextViewer and ReportRunError, replaceable by
// tests so that they can check the calls without starting Notepad or showing
// a box.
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

// The signature of MessageBoxA.
using MessageBoxFunction = int(WINAPI*)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Makes ReportRunError call fn in place of MessageBoxA; nullptr restores
// MessageBoxA.
void SetMessageBoxForTests(MessageBoxFunction fn);

}  // namespace plat
