// The pad-controller editor's application style.
#pragma once

#include "appstyle.h"

class CPadStyle : public CAppStyle {
    Q_OBJECT
public:
    CPadStyle();
    ~CPadStyle() override;

    // 13-pixel bars whose arrows, pages and slider span the whole thickness.
    static const ScrollBarLayout scrollBars;
};
