// A request to end the program from outside (SIGTERM, SIGINT: the session
// ending, a kill, Ctrl+C in a terminal) is taken as the user closing the
// main window, so the editor says goodbye to the unit and asks to save a
// modified document as it does for the close button.
#pragma once

// Call before the application object exists; the handlers are installed at
// once, the close is delivered on the GUI thread once the event loop (or the
// start-up's wait for the unit) runs.
void closeMainWindowOnTermination();
