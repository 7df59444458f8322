#include "fontwarmup.h"

#include "windowutils.h"

#include <QFontDatabase>
#include <QFontMetricsF>

CFontWarmUp::~CFontWarmUp()
{
    finish();
}

bool CFontWarmUp::start(const QStringList& families, int processors)
{
    if (m_started || processors < 2)
        return false;
    m_started = true;
    m_thread = std::thread(&CFontWarmUp::run, this, families);
    return true;
}

void CFontWarmUp::begin()
{
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_begun = true;
    }
    m_gate.notify_all();
}

void CFontWarmUp::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_stop.store(true, std::memory_order_release);
    }
    m_gate.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CFontWarmUp::wait()
{
    begin();
    if (m_thread.joinable())
        m_thread.join();
}

void CFontWarmUp::run(QStringList families)
{
    {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        m_gate.wait(lock, [this] { return m_begun || m_stop.load(std::memory_order_acquire); });
    }
    if (m_stop.load(std::memory_order_acquire))
        return;
    // The configuration and the font list.
    QFontDatabase::families();
    m_stepsDone.fetch_add(1, std::memory_order_release);
    for (const QString& family : families) {
        if (m_stop.load(std::memory_order_acquire))
            return;
        // Resolving the font searches the fallbacks of a family that is not
        // installed; the search is kept for every thread.
        QFontMetricsF(interfaceFont(family)).height();
        m_stepsDone.fetch_add(1, std::memory_order_release);
    }
}
