// Starts the main window and runs it until it is closed. Returns the exit
// status.
#pragma once

int RunWindow(int argc, char** argv);
