// Base types of the host's plug-in interfaces: result codes, 16-byte
// interface IDs, yes/no bytes and UTF-16 text. Every host record keeps the
// host's layout (little-endian, fixed-width fields, char16 for wide text).
#pragma once

#include <cstdint>
#include <cstring>

namespace Corvale {

typedef int32_t int32;
typedef uint32_t uint32;
typedef int16_t int16;
typedef uint16_t uint16;
typedef uint8_t uint8;
typedef int64_t int64;
typedef char char8;
typedef char16_t char16;

// Results of status operations.
typedef int32 tresult;
enum : tresult {
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kNoInterface = static_cast<tresult>(0x80004002u),
    kInvalidArgument = static_cast<tresult>(0x80070057u),
};

// Host yes/no answers are one byte, 1 or 0.
typedef uint8 TBool;

// 16-byte identifier, compared byte for byte.
typedef char TUID[16];
typedef const char* FIDString;

inline bool iidEqual(FIDString a, FIDString b) { return std::memcmp(a, b, 16) == 0; }

// Four-character codes ('miex'): the first character in the top byte.
constexpr int32 fourCC(const char (&s)[5])
{
    return static_cast<int32>((uint32(uint8(s[0])) << 24) | (uint32(uint8(s[1])) << 16) |
                              (uint32(uint8(s[2])) << 8) | uint32(uint8(s[3])));
}

} // namespace Corvale

// Declares the interface ID of an interface class from its GUID text form
// {l-w1-w2-b0b1-b2b3b4b5b6b7}, stored in GUID memory layout (first field
// little-endian 32-bit, then two little-endian 16-bit fields, then 8 bytes).
#define CORVALE_DECLARE_IID(l, w1, w2, b0, b1, b2, b3, b4, b5, b6, b7)                                 \
    static constexpr ::Corvale::TUID iid = {                                                            \
        char((l) & 0xFF), char(((l) >> 8) & 0xFF), char(((l) >> 16) & 0xFF), char(((l) >> 24) & 0xFF), \
        char((w1) & 0xFF), char(((w1) >> 8) & 0xFF), char((w2) & 0xFF), char(((w2) >> 8) & 0xFF),      \
        char(b0), char(b1), char(b2), char(b3), char(b4), char(b5), char(b6), char(b7)}
