// The intervals of the start-up handshake and the link supervision. The
// program runs with the real values; tests shorten them here so a case does
// not wait seconds.
#pragma once

class CConnectionTiming {
public:
    static constexpr int StartRequestMs = 1000;   // connection request, without a limit of tries
    static constexpr int KeepAliveMs = 2000;      // keep-alive message
    static constexpr int WatchdogMs = 5000;       // silence that counts as a lost link

    static int startRequestMs();
    static int keepAliveMs();
    static int watchdogMs();

    // Test seam: takes effect for objects and waits that start afterwards.
    static void setIntervals(int startRequestMs, int keepAliveMs, int watchdogMs);
    static void reset();
};
