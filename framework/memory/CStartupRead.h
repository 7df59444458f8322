// The reading of the unit's memory at start-up: which parts of it (a
// product's own item numbers: banks, knobs, the state) have been asked for,
// which have come, and which were still missing when the reading ended.
//
// Answers come in on the MIDI dispatch thread, the reading begins and ends
// on the GUI thread: every call holds the object's own mutex.
//
// While the reading runs every answer is stored. Once it has ended, an
// answer to a request that was still unanswered is stale (the editor may
// have replaced the unit's memory since it asked) and is dropped; anything
// the unit sends of its own is stored as before, and is known from then on.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>

class CStartupRead {
public:
    // A new reading of these items; nothing has come yet.
    void begin(const QList<int>& items);
    // One more request for the item went out.
    void requested(int item);
    // The unit sent the item: true when it is to be stored.
    bool answered(int item);
    // The reading ends; answers the items that never came (sorted). They
    // stay unread for good, and stay unknown until given (below).
    QList<int> close();

    bool isReading() const;
    // Every item has come (also when no reading was ever begun).
    bool isComplete() const;
    // While reading: the items that have not come yet.
    QList<int> missing() const;
    // After the reading: the item never came, so the initial state does
    // not hold it.
    bool isUnread(int item) const;
    bool hasUnread() const;
    // The item's values in the editor came neither from the unit nor from
    // the user: nothing built from them may go to the unit.
    bool isUnknown(int item) const;
    // The editor's values of the item (or of all items) now are the user's
    // (a document, the factory preset, a paste).
    void give(int item);
    void giveAll();

private:
    enum Phase { Idle, Reading, Closed };

    mutable QMutex m_mutex;
    Phase m_phase = Idle;
    QSet<int> m_missing;
    QSet<int> m_unread;
    QSet<int> m_unknown;
    // Requests out per item that have had no answer yet.
    QHash<int, int> m_owed;
};
