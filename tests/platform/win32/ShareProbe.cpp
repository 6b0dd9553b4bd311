// Second process for the share-mode tests of the Windows file handles.
//
//   share_probe probe PATH         tries an exclusive read/write open of PATH and
//                                  the shared size query; exit code bit 0 is set
//                                  when the open succeeded, bit 1 when the size
//                                  query did
//   share_probe hold PATH READY    holds PATH open exclusively, creates the file
//                                  READY, and closes PATH once READY is deleted
//                                  (or after a minute); exit code 0, or 2 when
//                                  PATH could not be opened
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/Errors.h"
#include "platform/File.h"

namespace {
constexpr int kOpenSucceeded = 1;
constexpr int kSizeSucceeded = 2;
constexpr int kUsage = 64;
constexpr DWORD kPollMs = 10;
constexpr DWORD kHoldLimitMs = 60000;
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "probe") == 0) {
        int result = 0;
        plat::FileHandle h = plat::FileOpenExclusive(argv[2], plat::FileAccess::ReadWrite);
        if (h > 0) result |= kOpenSucceeded;
        plat::FileClose(h);
        try {
            plat::FileSizeShared(argv[2]);
            result |= kSizeSucceeded;
        } catch (const plat::IoError&) {
        }
        return result;
    }
    if (argc >= 4 && std::strcmp(argv[1], "hold") == 0) {
        plat::FileHandle h = plat::FileOpenExclusive(argv[2], plat::FileAccess::ReadWrite);
        if (h <= 0) return 2;
        HANDLE ready = CreateFileA(argv[3], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
        for (DWORD waited = 0; waited < kHoldLimitMs && GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES;
             waited += kPollMs)
            Sleep(kPollMs);
        plat::FileClose(h);
        return 0;
    }
    return kUsage;
}
