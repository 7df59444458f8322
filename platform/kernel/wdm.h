// Kernel stand-in: the subset of the Windows Driver Model that the kernel
// driver calls, with the platform's own names, types and values.
#pragma once

#include "kernel/ntdef.h"
#include "kernel/ntstatus.h"
#include "kernel/ke.h"
#include "kernel/ex.h"
#include "kernel/rtl.h"
#include "kernel/zw.h"
#include "kernel/io.h"
