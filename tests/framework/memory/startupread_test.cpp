// The start-up read's bookkeeping: what came while it ran, what never came,
// which late answers are stale, and what the user has given since.
#include "CStartupRead.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace {

TEST(StartupRead, WithoutAReadEverythingIsStoredAndNothingIsUnread)
{
    CStartupRead read;
    EXPECT_TRUE(read.isComplete());
    EXPECT_TRUE(read.answered(3));
    EXPECT_TRUE(read.close().isEmpty());
    EXPECT_FALSE(read.hasUnread());
    EXPECT_FALSE(read.isUnknown(3));
}

TEST(StartupRead, WhatNeverCameIsUnreadForGoodAndUnknownUntilGiven)
{
    CStartupRead read;
    read.begin({0, 1, 2, 3});
    for (int item : {0, 1, 2, 3})
        read.requested(item);
    EXPECT_TRUE(read.answered(1));
    EXPECT_TRUE(read.answered(3));
    EXPECT_FALSE(read.isComplete());
    EXPECT_EQ(read.missing(), (QList<int>{0, 2}));
    EXPECT_EQ(read.close(), (QList<int>{0, 2}));
    EXPECT_FALSE(read.isReading());
    EXPECT_FALSE(read.isComplete());
    EXPECT_TRUE(read.isUnread(0));
    EXPECT_FALSE(read.isUnread(1));
    EXPECT_TRUE(read.isUnknown(2));
    read.give(2);
    EXPECT_FALSE(read.isUnknown(2));
    EXPECT_TRUE(read.isUnread(2));
    read.giveAll();
    EXPECT_FALSE(read.isUnknown(0));
    EXPECT_TRUE(read.isUnread(0));
    // A second close changes nothing.
    EXPECT_TRUE(read.close().isEmpty());
    EXPECT_TRUE(read.isUnread(0));
}

TEST(StartupRead, AnswersStillOwedWhenTheReadEndsAreDroppedTheUnitsOwnAreNot)
{
    CStartupRead read;
    read.begin({0, 1});
    read.requested(0);
    read.requested(1);
    read.requested(0); // asked again
    EXPECT_TRUE(read.answered(1));
    EXPECT_EQ(read.close(), (QList<int>{0}));
    EXPECT_FALSE(read.answered(0)); // both requests' answers come late
    EXPECT_FALSE(read.answered(0));
    EXPECT_TRUE(read.isUnknown(0));
    EXPECT_TRUE(read.answered(0));  // then the unit speaks of its own
    EXPECT_TRUE(read.answered(1));
    EXPECT_FALSE(read.isUnknown(0)); // what it sent may go back to it
    EXPECT_TRUE(read.isUnread(0));   // but the snapshot still lacks it
}

TEST(StartupRead, ADuplicateAnswerDuringTheReadIsStoredAndItsLateTwinDropped)
{
    CStartupRead read;
    read.begin({5});
    read.requested(5);
    read.requested(5);
    EXPECT_TRUE(read.answered(5));
    EXPECT_TRUE(read.isComplete());
    EXPECT_TRUE(read.close().isEmpty());
    EXPECT_FALSE(read.answered(5)); // the second request's answer, after the end
    EXPECT_TRUE(read.answered(5));
}

// Answers on the dispatch thread while the GUI thread ends the read: each
// answer is either stored while reading or, owed, dropped afterwards; none
// is stored after the end for a request made before it.
TEST(StartupRead, AnswersRacingTheEndOfTheReadAreCountedOnce)
{
    constexpr int items = 16;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < 200 && clock.elapsed() < 3000; ++round) {
        CStartupRead read;
        QList<int> all;
        for (int i = 0; i < items; ++i)
            all.append(i);
        read.begin(all);
        for (int i = 0; i < items; ++i)
            read.requested(i);
        std::atomic<int> storedAfterClose{0};
        std::atomic<bool> closed{false};
        std::atomic<bool> go{false};
        std::thread unit([&] {
            while (!go) {
            }
            for (int i = 0; i < items; ++i) {
                const bool wasClosed = closed.load();
                const bool stored = read.answered(i);
                if (wasClosed && stored)
                    ++storedAfterClose;
            }
        });
        go = true;
        const QList<int> unread = read.close();
        closed = true;
        unit.join();
        EXPECT_EQ(storedAfterClose.load(), 0) << round;
        for (int i = 0; i < items; ++i)
            EXPECT_EQ(read.isUnread(i), unread.contains(i)) << round;
        // Every request was answered: nothing is owed any more.
        for (int i = 0; i < items; ++i)
            EXPECT_TRUE(read.answered(i)) << round;
    }
}

} // namespace
