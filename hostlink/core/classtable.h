// The library's classes in the factory's order, and the unit models among
// them. Detection and the factory both read this table. Each class's row
// (class ID, names, create function) lives beside its class: a remote
// brings its own row from its own file.
#pragma once

#include <hostsdk/funknown.h>

namespace Corvale {

// Makes a new object with one reference, or null when the host does not
// meet the class's needs.
typedef FUnknown* (*CreateFunction)(void* context);

struct ClassRow {
    TUID cid;           // 16 bytes in memory order
    int32 cardinality;
    const char8* category;
    // A unit model's name is also the base name of its ports and its
    // settings section.
    const char8* name;
    CreateFunction create;
    // Unit models: the port suffix that detection binds (null otherwise).
    const char8* portSuffix = nullptr;
    // Set for a class registered from the full record.
    const char8* version = nullptr;
};

// Each defined in its own file.
extern const ClassRow kServiceClass;
extern const ClassRow kFaderClass;
extern const ClassRow kQuickControlClass;
extern const ClassRow kPadClass;
extern const ClassRow kTransportClass;
extern const ClassRow kChannelClass;
extern const ClassRow kHVClass;
extern const ClassRow kFaderInstallerClass;
extern const ClassRow kDetectorClass;

enum : int32 { kClassCount = 9 };
// In registration order.
extern const ClassRow* const kClassTable[kClassCount];

enum : int32 { kModelCount = 6, kUnitsPerModel = 16 };
enum : int32 { kModelFader = 0, kModelQuickControl = 1, kModelPad = 2, kModelTransport = 3, kModelChannel = 4,
               kModelHV = 5 };
// The unit models by model index (the index of the found-unit table).
extern const ClassRow* const kModelTable[kModelCount];

} // namespace Corvale
