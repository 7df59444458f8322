// The intervals of the start-up handshake and the link supervision. The
// program runs with the real values; tests shorten them here so a case does
// not wait seconds.
#pragma once

class CConnectionTiming {
public:
    static constexpr int StartRequestMs = 1000;   // connection request, without a limit of tries
    static constexpr int KeepAliveMs = 2000;      // keep-alive message
    static constexpr int WatchdogMs = 5000;       // silence that counts as a lost link
    // The start-up read of the unit's memory asks again for what has not
    // come after this long, at most this many times: the last answers still
    // have time before the splash's own time-out ends the read.
    static constexpr int StartupRetryMs = 1000;
    static constexpr int StartupRetries = 3;

    static int startRequestMs();
    static int keepAliveMs();
    static int watchdogMs();
    static int startupRetryMs();

    // Test seam: takes effect for objects and waits that start afterwards.
    static void setIntervals(int startRequestMs, int keepAliveMs, int watchdogMs);
    static void setStartupRetryMs(int ms);
    static void reset();
};
