// The framework's compiled-in pictures (window background, title buttons,
// online lamp, stepper, progress bar), under ":/images/".
#pragma once

// Registers the framework picture set with the resource system; answers 1.
// The program's main calls it once at start-up.
int initFrameworkResources();
