// dialdesk: the VRX-QC editor program.
#include "cmainwindow.h"
#include "editormain.h"
#include "programsignals.h"
#include "qcstyle.h"

int main(int argc, char** argv)
{
    closeMainWindowOnTermination();
    return runEditor<CMainWindow, CQCStyle>(argc, argv);
}
