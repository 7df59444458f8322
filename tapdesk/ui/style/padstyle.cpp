#include "padstyle.h"

const CAppStyle::ScrollBarLayout CPadStyle::scrollBars = {
    13,             // extent
    {0, 1},         // arrows: 0 .. e-1
    {2, 1},         // pages: 2 .. e-1
    {0, 1},         // slider: 0 .. e-1
    {3, 4},         // groove: 3 .. thickness-4
    QMargins(1, 4, 1, 4),
    2,
};

CPadStyle::CPadStyle()
    : CAppStyle(scrollBars)
{
}

CPadStyle::~CPadStyle() = default;
