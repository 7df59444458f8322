/*
 * Keeps the handshake and supervision intervals in process-wide atomics that start at the header's
 * constants, so one thread can shorten them while another reads them without a lock.
 */
#include "CConnectionTiming.h"

#include <atomic>

namespace {

std::atomic<int> startRequest{CConnectionTiming::StartRequestMs};
std::atomic<int> keepAlive{CConnectionTiming::KeepAliveMs};
std::atomic<int> watchdog{CConnectionTiming::WatchdogMs};
std::atomic<int> startupRetry{CConnectionTiming::StartupRetryMs};

} // namespace

int CConnectionTiming::startRequestMs()
{
    return startRequest.load();
}

int CConnectionTiming::keepAliveMs()
{
    return keepAlive.load();
}

int CConnectionTiming::watchdogMs()
{
    return watchdog.load();
}

int CConnectionTiming::startupRetryMs()
{
    return startupRetry.load();
}

void CConnectionTiming::setStartupRetryMs(int ms)
{
    startupRetry = ms;
}

// Three separate stores: a thread reading at the same moment can see a new value beside an old
// one, so change them before the waits begin.
void CConnectionTiming::setIntervals(int startRequestMs, int keepAliveMs, int watchdogMs)
{
    startRequest = startRequestMs;
    keepAlive = keepAliveMs;
    watchdog = watchdogMs;
}

void CConnectionTiming::reset()
{
    setIntervals(StartRequestMs, KeepAliveMs, WatchdogMs);
    setStartupRetryMs(StartupRetryMs);
}
