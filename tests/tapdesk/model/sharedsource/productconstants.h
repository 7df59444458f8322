// Another program's constants, to build the document binding's shared
// source the way the quick-control editor does.
#pragma once

#include <QString>

inline const QString documentTypeName = QStringLiteral("VRXDialDesk");
inline const QString documentFileFilter = QStringLiteral("VRX-QC files (*.XQC)");
inline const QString parameterTreeElement = QStringLiteral("controlview");
