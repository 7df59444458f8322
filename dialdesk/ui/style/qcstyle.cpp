#include "qcstyle.h"

const CAppStyle::ScrollBarLayout CQCStyle::scrollBars = {
    16,             // extent
    {3, 4},         // arrows: 3 .. e-4
    {4, 5},         // pages: 4 .. e-5
    {4, 5},         // slider: 4 .. e-5
    {4, 5},         // groove: 4 .. thickness-5
    QMargins(1, 1, 1, 1),
    0,
};

CQCStyle::CQCStyle()
    : CAppStyle(scrollBars)
{
}

CQCStyle::~CQCStyle() = default;
