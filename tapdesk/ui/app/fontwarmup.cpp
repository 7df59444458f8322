#include "fontwarmup.h"

#include <QFontDatabase>
#include <QFontMetricsF>

CFontWarmUp::~CFontWarmUp()
{
    finish();
}

bool CFontWarmUp::start(const QList<QFont>& fonts, int processors)
{
    if (m_started || processors < 2)
        return false;
    m_started = true;
    m_thread = std::thread(&CFontWarmUp::run, this, fonts);
    return true;
}

void CFontWarmUp::finish()
{
    m_stop.store(true, std::memory_order_release);
    wait();
}

void CFontWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CFontWarmUp::run(QList<QFont> fonts)
{
    // The configuration and the font list.
    QFontDatabase::families();
    m_stepsDone.fetch_add(1, std::memory_order_release);
    for (const QFont& font : fonts) {
        if (m_stop.load(std::memory_order_acquire))
            return;
        // Resolving the font searches the fallbacks of a family that is not
        // installed; the search is kept for every thread.
        QFontMetricsF(font).height();
        m_stepsDone.fetch_add(1, std::memory_order_release);
    }
}
