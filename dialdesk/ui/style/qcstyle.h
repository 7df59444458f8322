// The quick-control editor's application style: the editors' style with
// 16-pixel scroll bars whose arrows, pages, slider and groove sit inside
// the bar.
#pragma once

#include "appstyle.h"

class CQCStyle : public CAppStyle {
    Q_OBJECT
public:
    CQCStyle();
    ~CQCStyle() override;

    static const ScrollBarLayout scrollBars;
};
