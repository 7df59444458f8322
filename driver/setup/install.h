// Pieces of the installation that are checked on their own.
#pragma once

#include <msi.h>

#include <string>

namespace drvsetup {

// The longest source folder that later steps can read back.
size_t MaxSourceDirectoryChars();
// An absolute folder (drive or UNC) of at most MaxSourceDirectoryChars(),
// without wildcards, given without its trailing backslash.
bool IsUsableSourceDirectory(std::u16string_view dir);
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in hex digits.
bool IsBracedGuid(std::u16string_view text);
std::u16string FourDigits(unsigned n);
// Saves the list for a run after the next restart and has Windows repair
// the product then.
bool ScheduleRerun(MSIHANDLE install, const std::u16string& list);
bool ReenumerateUsbDevNodes();

} // namespace drvsetup
