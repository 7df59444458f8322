#include "frameresources.h"

#include <QtGlobal>

int initFrameworkResources()
{
    // Also pulls the picture set's registration into the program, so it is
    // registered at load and unregistered at exit as well.
    Q_INIT_RESOURCE(frameworkimages);
    return 1;
}
