/*
 * Moves bytes through a fixed ring with separate write and read positions. The count alone tells
 * full from empty, since the positions are equal in both cases. write and read move at most what
 * fits or is stored and return that number, so a caller with whole records must check the space
 * first.
 */
#include "CCircularBuffer.h"

#include <cstring>
#include <new>

CCircularBuffer::CCircularBuffer(bool recursive) : m_recursive(recursive) {}

CCircularBuffer::~CCircularBuffer()
{
    delete[] m_data;
}

bool CCircularBuffer::allocate(int n)
{
    delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
    m_writePos = m_readPos = 0;
    InterlockedExchange(&m_count, 0);
    if (n <= 0)
        return false;
    m_data = new (std::nothrow) char[size_t(n)];
    if (!m_data)
        return false;
    m_capacity = n;
    return true;
}

int CCircularBuffer::count() const
{
    // Adding zero reads the count atomically.
    return InterlockedExchangeAdd(&m_count, 0);
}

int CCircularBuffer::freeSpace() const
{
    return m_capacity - count();
}

int CCircularBuffer::write(const char* src, int n)
{
    if (!src || !m_data || n <= 0)
        return 0;
    n = qMin(n, freeSpace());
    if (n <= 0)
        return 0;
    // With capacity 8, position 6 and n 5, two bytes go to the end and three to the start, and the
    // position becomes 3.
    const int first = qMin(n, m_capacity - m_writePos);
    std::memcpy(m_data + m_writePos, src, size_t(first));
    if (n > first)
        std::memcpy(m_data, src + first, size_t(n - first));
    m_writePos = (m_writePos + n) % m_capacity;
    // Raised only after the copy, so the count does not announce bytes that are not there yet.
    InterlockedExchangeAdd(&m_count, n);
    return n;
}

int CCircularBuffer::read(void* dst, int n)
{
    if (!dst || !m_data || n <= 0)
        return 0;
    n = qMin(n, count());
    if (n <= 0)
        return 0;
    char* out = static_cast<char*>(dst);
    const int first = qMin(n, m_capacity - m_readPos);
    std::memcpy(out, m_data + m_readPos, size_t(first));
    if (n > first)
        std::memcpy(out + first, m_data, size_t(n - first));
    m_readPos = (m_readPos + n) % m_capacity;
    InterlockedExchangeAdd(&m_count, -n);
    return n;
}

void CCircularBuffer::clear()
{
    m_writePos = m_readPos = 0;
    InterlockedExchange(&m_count, 0);
}

void CCircularBuffer::lock()
{
    // The mode is fixed at construction, so unlock picks the same mutex as lock.
    if (m_recursive)
        m_recursiveMutex.lock();
    else
        m_mutex.lock();
}

void CCircularBuffer::unlock()
{
    if (m_recursive)
        m_recursiveMutex.unlock();
    else
        m_mutex.unlock();
}
