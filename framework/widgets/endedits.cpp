/*
 * Ends edits on the sliders first and then on the steppers, at any depth below the root but not on
 * the root itself.
 */
#include "endedits.h"

#include "cspinbutton.h"
#include "ctextslider.h"

#include <QWidget>

void endEditsIn(QWidget* root)
{
    // A null root has nothing below it, so the call does nothing.
    if (!root)
        return;
    for (CTextSlider* slider : root->findChildren<CTextSlider*>())
        slider->endEdit();
    for (CSpinButton* stepper : root->findChildren<CSpinButton*>())
        stepper->releaseHalves();
}
