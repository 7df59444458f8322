// Threads, libraries, text conversion and COM start-up.
#pragma once

#include "winthread.h"
#include "winmodule.h"
#include "winnls.h"
#include "wincom.h"
