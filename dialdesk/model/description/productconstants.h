// dialdesk's constants: product texts, port names, document, clipboard
// types, pictures, and the unit's description (quickcontrol.h). Sources of
// the editor kit include this header through the program's include path;
// they rely on: familyText, versionText, noticeText, portNameFilter,
// devicePortName, manualPath, applicationMessageName, applicationMutexName,
// clipboardMimePrefix, documentTypeName, documentFileFilter,
// parameterTreeElement.
#pragma once

#include "quickcontrol.h"

#include <QString>

// Product texts.
inline const QString familyText = QStringLiteral("VRX-QC");
inline const QString versionText = QStringLiteral("VRX-QC QUICK_CONTROLLER Editor Ver.1.0.1");
inline const QString noticeText = QStringLiteral("Copyright (C) Corvale. All rights reserved.");
inline const QString portNameFilter = QStringLiteral("Corvale VRX-QC");
// All System Exclusive traffic: the unit's third cable, both ways.
inline const QString devicePortName = QStringLiteral("Corvale VRX-QC-3");
// Joined straight to the Program Files folder, so it starts with a separator.
inline const QString manualPath = QStringLiteral("\\Corvale\\VRX\\VRX-QC_Editor_OperationManual.pdf");

// Single-instance hand-over: registered window message and mutex (wide).
inline constexpr const char16_t* applicationMessageName = u"Corvale VRX QC Editor Message";
inline constexpr const char16_t* applicationMutexName = u"Corvale VRX QC Editor Mutex";

// Document binding: document type, open/save filter, parameter-tree element.
inline const QString documentTypeName = QStringLiteral("VRXDialDesk");
inline const QString documentFileFilter = QStringLiteral("VRX-QC files (*.XQC)");
inline const QString parameterTreeElement = QStringLiteral("controlview");

// Clipboard types; every one begins with the prefix. "konb" is how the
// type has always been spelled.
inline const QString clipboardMimePrefix = QStringLiteral("application/x-norvane-vrx-qc-");
inline const QString mimeTypeKnob = QStringLiteral("application/x-norvane-vrx-qc-konb");
inline const QString mimeTypeCCNumber = QStringLiteral("application/x-norvane-vrx-qc-ccnum");
inline const QString mimeTypeMIDIChannel = QStringLiteral("application/x-norvane-vrx-qc-midich");
inline const QString mimeTypeMax = QStringLiteral("application/x-norvane-vrx-qc-max");
inline const QString mimeTypeMin = QStringLiteral("application/x-norvane-vrx-qc-min");
inline const QString mimeTypeLEDType = QStringLiteral("application/x-norvane-vrx-qc-led-type");

// Pictures.
inline const QString mainWindowImage = QStringLiteral(":images/vrx_qc_main_window.png");
inline const QString infoViewImage = QStringLiteral(":images/vrx_qc_info_view.png");
inline const QString ledTypeImage = QStringLiteral(":images/vrx_qc_led.png");
inline const QString knobLedImage = QStringLiteral(":images/vrx_qc_knob.png");
inline constexpr int knobLedFrames = 6;
// One frame per LED type, so the panel's range is the model's.
inline constexpr int ledTypeFrames = qc::ranges[qc::LEDType].maximum + 1;

// The LED ring's fade: alpha from start to end.
inline constexpr int ledAnimationStart = 0;
inline constexpr double ledAnimationEnd = 255.0;
