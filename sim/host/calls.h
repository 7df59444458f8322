// What the simulated host records of the calls made on its objects, and
// the small text helpers its objects share.
#pragma once

#include "hostobject.h"

#include "clock/clock.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sim::host {

typedef std::vector<uint8_t> Bytes;

// One call made on a host object, as recorded.
struct Call {
    std::string op;
    std::vector<int64_t> args;
    std::string text; // text arguments joined with '|'
    Bytes bytes;
    int64_t atMs = 0; // stand-in clock
};

inline std::string iidKey(const TUID iid) { return std::string(iid, 16); }

inline std::string text(const char8* s) { return s ? std::string(s) : std::string("<null>"); }

inline std::string join(std::initializer_list<std::string> parts)
{
    std::string r;
    for (const auto& p : parts) {
        if (!r.empty())
            r += '|';
        r += p;
    }
    return r;
}

inline Call makeCall(std::string op, std::vector<int64_t> args = {}, std::string textArgs = {}, Bytes bytes = {})
{
    Call c;
    c.op = std::move(op);
    c.args = std::move(args);
    c.text = std::move(textArgs);
    c.bytes = std::move(bytes);
    c.atMs = plat::nowMs();
    return c;
}

} // namespace sim::host
