// The library's class IDs (16 bytes in memory order) and model names.
#pragma once

#include <hostsdk/ftypes.h>

namespace Corvale {

// The same bytes are written out again in kServiceClass, so a change must be made in both places.
// The character literals matter: with a signed element type, a plain 0xBE would be a narrowing
// error inside the braces.
inline constexpr TUID kServiceClassId = {'\x2A', '\x6E', '\x6E', '\x13', '\x75', '\x5A', '\xBE', '\x8C',
                                         '\xA1', '\x64', '\x85', '\x7A', '\xAA', '\xBB', '\x46', '\xE9'};
inline constexpr TUID kFaderClassId = {'\x2A', '\x43', '\x48', '\xBA', '\x99', '\x56', '\x99', '\x49',
                                       '\x92', '\x64', '\x55', '\x7A', '\x44', '\x7A', '\x46', '\xE9'};
inline constexpr TUID kQuickControlClassId = {'\x2A', '\x7E', '\x48', '\xBA', '\x99', '\x56', '\xBE', '\x4C',
                                              '\x92', '\x13', '\x45', '\x7A', '\x44', '\x7D', '\x46', '\xE9'};
inline constexpr TUID kPadClassId = {'\x2F', '\x6E', '\xDE', '\xBA', '\x99', '\x56', '\xBD', '\x4C',
                                     '\x92', '\x13', '\x48', '\x7A', '\x22', '\x7D', '\x46', '\xE9'};
// Shares its first four bytes with the channel and HV IDs, so a comparison has to cover all 16.
inline constexpr TUID kTransportClassId = {'\x2A', '\x6E', '\xDE', '\xBA', '\x70', '\x56', '\xBE', '\x4C',
                                           '\x92', '\x13', '\x45', '\x7A', '\x44', '\x32', '\x46', '\xE9'};
inline constexpr TUID kChannelClassId = {'\x2A', '\x6E', '\xDE', '\xBA', '\x99', '\x56', '\xBE', '\x4C',
                                         '\x92', '\x13', '\x45', '\x7A', '\x58', '\x7D', '\x46', '\xE9'};
// Differs from the channel ID in three bytes only, at indexes 4, 7 and 12.
inline constexpr TUID kHVClassId = {'\x2A', '\x6E', '\xDE', '\xBA', '\x92', '\x56', '\xBE', '\x0C',
                                    '\x92', '\x13', '\x45', '\x7A', '\x44', '\x7D', '\x46', '\xE9'};
// The last twelve bytes equal those of the quick control ID; only the first four tell the two
// apart.
inline constexpr TUID kFaderInstallerClassId = {'\x29', '\xAE', '\xCA', '\xDA', '\x99', '\x56', '\xBE', '\x4C',
                                                '\x92', '\x13', '\x45', '\x7A', '\x44', '\x7D', '\x46', '\xE9'};
// Repeated byte for byte in kDetectorClass, and the two must stay equal.
inline constexpr TUID kDetectorClassId = {'\x88', '\xE8', '\x70', '\x0E', '\x11', '\x54', '\xBE', '\x4C',
                                          '\x34', '\x51', '\x30', '\x7A', '\xAA', '\xCC', '\xC6', '\xE9'};

// Model names: class names, port base names and settings sections.
inline constexpr const char8* kFaderModelName = "Corvale VRX-FD";
// As a name also serves as a settings section, renaming it would leave settings stored under the
// old name unread.
inline constexpr const char8* kQuickControlModelName = "Corvale VRX-QC";
inline constexpr const char8* kPadModelName = "Corvale VRX-PD";
inline constexpr const char8* kTransportModelName = "Corvale VRX-TP";
inline constexpr const char8* kChannelModelName = "Corvale VRX-CH";
inline constexpr const char8* kHVModelName = "Corvale VRX-HV";
// Begins with the whole of kFaderModelName, so a prefix test for the fader would match the
// installer too; compare complete names.
inline constexpr const char8* kFaderInstallerName = "Corvale VRX-FD Installer";

} // namespace Corvale
