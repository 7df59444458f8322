// Byte ring between the multimedia input callback and the dispatch thread.
// write and read do not lock: the callers hold the ring's mutex around each
// complete record so a record is never split. The count is changed with
// interlocked adds, so count and freeSpace may be read without the mutex.
#pragma once

#include <QMutex>
#include <QRecursiveMutex>

#include <windows.h>

class CCircularBuffer {
public:
    explicit CCircularBuffer(bool recursive = false);
    virtual ~CCircularBuffer();

    bool allocate(int n);
    int capacity() const { return m_capacity; }
    int count() const;
    int freeSpace() const;
    int write(const char* src, int n);
    int read(void* dst, int n);
    // Drops everything stored.
    void clear();

    void lock();
    void unlock();

    CCircularBuffer(const CCircularBuffer&) = delete;
    CCircularBuffer& operator=(const CCircularBuffer&) = delete;

private:
    char* m_data = nullptr;
    int m_capacity = 0;
    mutable LONG volatile m_count = 0;
    int m_writePos = 0;
    int m_readPos = 0;
    const bool m_recursive;
    QMutex m_mutex;
    QRecursiveMutex m_recursiveMutex;
};
