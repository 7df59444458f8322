// The product's constants under the name that sources shared by both editor
// programs include; each program puts its own header of this name on its
// include path. Shared code relies on: familyText, versionText, noticeText,
// portNameFilter, devicePortName, manualPath, applicationMessageName,
// applicationMutexName, clipboardMimePrefix, documentTypeName, documentFileFilter,
// parameterTreeElement.
#pragma once

#include "padconstants.h"
#include "padunit.h"

// The about and splash views' background.
inline const QString infoViewImage = QStringLiteral(":images/vrx_pd_info_view.png");

// Single-instance hand-over: registered window message and mutex (wide).
inline constexpr const char16_t* applicationMessageName = u"Corvale CVRX Tap Desk Message";
inline constexpr const char16_t* applicationMutexName = u"Corvale CVRX Tap Desk Mutex";

// Document binding: document type, open/save filter, parameter-tree element.
inline const QString documentTypeName = QStringLiteral("VRXTapDesk");
inline const QString documentFileFilter = QStringLiteral("VRX-PD files (*.XPD)");
inline const QString parameterTreeElement = QStringLiteral("bankData");

// Every clipboard type of the editor begins with this.
inline const QString clipboardMimePrefix = QStringLiteral("application/x-norvane-vrx-pd-");
