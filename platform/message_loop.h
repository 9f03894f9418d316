// The window thread's message loop, the display it needs, and the signals
// that ask the program to end.
#pragma once

namespace platform {

// Opens the display the windows go to; false when there is none. The
// arguments are the program's own, for options of the window system.
bool OpenDisplay(int* argc, char*** argv);
// Whether a display is open: dialogs, menus and message boxes need one.
bool DisplayIsOpen();

// Runs until QuitMessageLoop.
void RunMessageLoop();
void QuitMessageLoop();

// A session that ends, Ctrl+C in a terminal or the terminal closing calls
// close() from the message loop, once every open dialog and menu has been
// ended and the program is back in its main loop.
void CloseOnQuitSignals(void (*close)());

// Where the system ends the process as soon as it has been told that the
// session ends, nothing after the message loop would run: there close()
// runs at once, then finish() (what the program does after its loop), and
// the process ends with status 0. Where the session's end reaches the
// program as a signal (above), its loop returns as usual and this is unused.
void FinishWhenSessionEnds(void (*finish)());

}  // namespace platform
