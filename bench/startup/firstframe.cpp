// A generic input plugin that is no input device: it watches the program's
// events and, once the first paint of a visible top-level window has been
// delivered, prints the window's size and the time since the process began
// and ends the process at once (no tear-down, which is not start-up).
//
// Loaded with QT_PLUGIN_PATH=<dir with generic/> QT_QPA_GENERIC_PLUGINS=firstframe.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGenericPlugin>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds since the process began, from its start time in /proc.
double processAgeMs()
{
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Field 22 (start time in clock ticks since boot) comes after the
    // command name in parentheses.
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return -1;
    unsigned long long start = 0;
    int field = 2;
    for (const char* q = p + 1; *q; ++q) {
        if (*q == ' ' && ++field == 22) {
            start = std::strtoull(q + 1, nullptr, 10);
            break;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(start) / ticks) * 1000.0;
}

class FirstFrame : public QObject {
public:
    explicit FirstFrame(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isVisible()) {
                m_seen = true;
                QWidget* window = widget->window();
                const QSize size = window->size();
                // The whole window is painted in this one pass: stop right
                // after it.
                QMetaObject::invokeMethod(
                    this,
                    [size] {
                        // The monotonic clock too: the process start time in
                        // /proc counts in whole clock ticks (10 ms), too coarse
                        // alone; a caller that noted the clock when it started
                        // the program gets the exact time.
                        timespec mono{};
                        clock_gettime(CLOCK_MONOTONIC, &mono);
                        std::printf("first-frame %d %d %.1f %.3f\n", size.width(), size.height(), processAgeMs(),
                                    double(mono.tv_sec) * 1000.0 + double(mono.tv_nsec) / 1e6);
                        std::fflush(stdout);
                        _exit(0);
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    bool m_seen = false;
};

class FirstFramePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "firstframe.json")
public:
    QObject* create(const QString& name, const QString&) override
    {
        if (name.compare(QLatin1String("firstframe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        auto* watcher = new FirstFrame(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
        return watcher;
    }
};

} // namespace

#include "firstframe.moc"
