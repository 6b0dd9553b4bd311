// Build without the window: only the batch run is available.
#include <cstdio>

#include "app/WindowEntry.h"

int RunWindow(int, char**) {
    std::fprintf(stderr, "usage: dbfcheck -t LISTFILE\n");
    return 2;
}
