// Ends what the user is doing in the value widgets below a widget, for a
// view that is hidden or now shows another parameter set: a held stepper
// arrow is let go, a drag stops where it is and typed text is dropped, so
// nothing of it lands in what the view shows next.
#pragma once

class QWidget;

void endEditsIn(QWidget* root);
