// A third program's description, the least the editor kit's shared sources
// rely on: they are built against it to show that they take everything
// from the program and nothing from the two editors.
#pragma once

#include <QString>

inline const QString familyText = QStringLiteral("STUB");
inline const QString versionText = QStringLiteral("Stub Editor Ver.0");
inline const QString noticeText = QStringLiteral("Stub notice");
inline const QString portNameFilter = QStringLiteral("Stub Unit");
inline const QString devicePortName = QStringLiteral("Stub Unit-3");
inline const QString manualPath = QStringLiteral("\\Stub\\Maker\\Stub_Manual.pdf");
inline constexpr const char16_t* applicationMessageName = u"Stub Editor Message";
inline constexpr const char16_t* applicationMutexName = u"Stub Editor Mutex";
inline const QString clipboardMimePrefix = QStringLiteral("application/x-stub-");
inline const QString documentTypeName = QStringLiteral("VRXStubDesk");
inline const QString documentFileFilter = QStringLiteral("Stub files (*.XST)");
inline const QString parameterTreeElement = QStringLiteral("stubtree");
inline const QString infoViewImage = QStringLiteral(":images/stub_info_view.png");
