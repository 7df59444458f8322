/*
 * Follows a start-up read item by item: begin opens it, requested and answered keep the balance
 * per item, and close fixes what never came. From the close on, m_unread stays as it is until the
 * next begin, while m_unknown shrinks as values get an owner. m_owed outlives the close, which is
 * how a late reply is told from something the unit sent unasked.
 */
#include "CStartupRead.h"

#include <QMutexLocker>

#include <algorithm>

void CStartupRead::begin(const QList<int>& items)
{
    QMutexLocker lock(&m_mutex);
    m_phase = Reading;
    m_missing = QSet<int>(items.cbegin(), items.cend());
    m_unread.clear();
    m_unknown.clear();
    m_owed.clear();
}

void CStartupRead::requested(int item)
{
    QMutexLocker lock(&m_mutex);
    // Requests made outside the reading add nothing to what is owed.
    if (m_phase == Reading)
        ++m_owed[item];
}

bool CStartupRead::answered(int item)
{
    QMutexLocker lock(&m_mutex);
    int& owed = m_owed[item];
    const bool wasOwed = owed > 0;
    if (wasOwed)
        --owed;
    switch (m_phase) {
    case Reading:
        m_missing.remove(item);
        return true;
    case Closed:
        // An item requested twice and answered once before the close still owes one: its next
        // answer is dropped and brings the count to 0, and the one after is stored.
        if (wasOwed)
            return false;
        // The unit sent it of its own: what it sent is its own.
        m_unknown.remove(item);
        return true;
    case Idle:
    default:
        return true;
    }
}

QList<int> CStartupRead::close()
{
    QMutexLocker lock(&m_mutex);
    // A second close returns an empty list and leaves the sets of the first untouched.
    if (m_phase != Reading)
        return {};
    m_phase = Closed;
    m_unread = m_missing;
    m_unknown = m_missing;
    m_missing.clear();
    QList<int> unread(m_unread.cbegin(), m_unread.cend());
    std::sort(unread.begin(), unread.end());
    return unread;
}

bool CStartupRead::isReading() const
{
    QMutexLocker lock(&m_mutex);
    return m_phase == Reading;
}

bool CStartupRead::isComplete() const
{
    QMutexLocker lock(&m_mutex);
    return m_missing.isEmpty() && m_unread.isEmpty();
}

QList<int> CStartupRead::missing() const
{
    QMutexLocker lock(&m_mutex);
    QList<int> items(m_missing.cbegin(), m_missing.cend());
    std::sort(items.begin(), items.end());
    return items;
}

bool CStartupRead::isUnread(int item) const
{
    QMutexLocker lock(&m_mutex);
    return m_unread.contains(item);
}

bool CStartupRead::hasUnread() const
{
    QMutexLocker lock(&m_mutex);
    return !m_unread.isEmpty();
}

bool CStartupRead::isUnknown(int item) const
{
    QMutexLocker lock(&m_mutex);
    return m_unknown.contains(item);
}

void CStartupRead::give(int item)
{
    QMutexLocker lock(&m_mutex);
    m_unknown.remove(item);
}

void CStartupRead::giveAll()
{
    QMutexLocker lock(&m_mutex);
    m_unknown.clear();
}
