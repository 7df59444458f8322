// Test helper: a GUID text form {l-w1-w2-b0b1-b2..b7} as 16 bytes in the
// usual GUID memory layout.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

inline std::array<char, 16> guidBytes(const std::string& text)
{
    std::string hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    auto byteAt = [&](size_t i) { return static_cast<char>(std::strtoul(hex.substr(i * 2, 2).c_str(), nullptr, 16)); };
    std::array<char, 16> b{};
    // Data1 (4 bytes), Data2, Data3 little-endian; then 8 bytes as written.
    for (int i = 0; i < 4; ++i)
        b[size_t(i)] = byteAt(size_t(3 - i));
    b[4] = byteAt(5);
    b[5] = byteAt(4);
    b[6] = byteAt(7);
    b[7] = byteAt(6);
    for (int i = 8; i < 16; ++i)
        b[size_t(i)] = byteAt(size_t(i));
    return b;
}

inline std::array<char, 16> bytesOf(std::initializer_list<int> v)
{
    std::array<char, 16> b{};
    size_t i = 0;
    for (int x : v)
        b[i++] = static_cast<char>(x);
    return b;
}
