// Turns a bug check into an exception a test can expect.
#pragma once

#include <kernel/standin.h>

struct BugCheck {
    ULONG code;
};

// Throwing unwinds out of the code that raised the bug check, so that code does not run on; the
// code is kept and the four parameters are dropped.
inline void throwBugCheck(ULONG code, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) { throw BugCheck{code}; }

struct ScopedBugCheckCatcher {
    ScopedBugCheckCatcher() { plat::kernel::setBugCheckHandler(throwBugCheck); }
    ~ScopedBugCheckCatcher()
    {
        plat::kernel::setBugCheckHandler(nullptr);
        // The throw skips any KeLowerIrql further on, so the level is put back here; a test that
        // still needs DISPATCH_LEVEL after a caught bug check must raise it again.
        if (KeGetCurrentIrql() != PASSIVE_LEVEL)
            KeLowerIrql(PASSIVE_LEVEL);
    }
};

#define EXPECT_BUGCHECK(statement, expectedCode)                    \
    do {                                                            \
        ScopedBugCheckCatcher catcher_;                             \
        try {                                                       \
            statement;                                              \
            ADD_FAILURE() << "no bug check from " #statement;       \
        } catch (const BugCheck& b) {                               \
            EXPECT_EQ(b.code, ULONG(expectedCode)) << #statement;   \
        }                                                           \
    } while (0)
