// The pad unit's product constants. Sources that dialdesk builds from this
// tree take these names from its own header of the same name instead.
#pragma once

#include <QString>
#include <QtGlobal>

// Byte 5 of every System Exclusive message of the product.
inline constexpr uchar productByte = 0x06;

// A MIDI device belongs to the unit when its name contains this text
// (letter case counting).
inline const QString portNameFilter = QStringLiteral("Corvale VRX-PD");
// The port every System Exclusive message goes out and comes in on: the
// third cable of the first unit.
inline const QString devicePortName = QStringLiteral("Corvale VRX-PD-3");
