// The Windows calls behind OpenInTextViewer and ReportRunError, replaceable by
// tests so that they can check the calls without starting Notepad or showing
// a box.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace plat {

// The signature of ShellExecuteW.
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                                LPCWSTR directory, INT showCommand);

// Makes OpenInTextViewer call fn in place of ShellExecuteW; nullptr restores
// ShellExecuteW.
void SetShellExecuteForTests(ShellExecuteFunction fn);

// The signature of MessageBoxW.
using MessageBoxFunction = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Makes ReportRunError call fn in place of MessageBoxW; nullptr restores
// MessageBoxW.
void SetMessageBoxForTests(MessageBoxFunction fn);

}  // namespace plat
