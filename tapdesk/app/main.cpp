// tapdesk: the VRX-PD editor program.
#include "cmainwindow.h"
#include "editormain.h"
#include "padstyle.h"
#include "programsignals.h"

int main(int argc, char** argv)
{
    closeMainWindowOnTermination();
    return runEditor<CMainWindow, CPadStyle>(argc, argv);
}
