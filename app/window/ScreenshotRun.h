// A run for the documentation picture: DBFCHECK_SCREENSHOT=TABLE:PNG chooses
// TABLE (a .dbf path), starts the test, opens the details grid when a
// review starts, saves the window's picture to PNG and quits without writing
// to the table (only a header repair, if asked for, is answered Yes: run it
// on a copy).
#pragma once

class TForm1;

namespace win {

// Schedules the run on form; false when the setting is not TABLE:PNG.
bool StartScreenshotRun(TForm1& form, const char* setting);

}  // namespace win
