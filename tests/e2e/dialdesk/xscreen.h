// Include after the toolkit's headers (Xlib's macros clash with its names).
// An X server of the test's own (Xvfb) and the user's input sent to a
// program's window as core X events, which the toolkit reads only without
// the input extension (QT_XCB_NO_XI2=1 in the program's environment).
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <unistd.h>

namespace dialdesk_e2e {

class VirtualScreen {
public:
    VirtualScreen()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        m_server.setChildProcessModifier([fd = fds[0]] { ::close(fd); });
        m_server.start();
        ::close(fds[1]);
        if (!m_server.waitForStarted(5000)) {
            ::close(fds[0]);
            return;
        }
        char buffer[16] = {};
        ssize_t n = 0;
        for (size_t got = 0; got < sizeof buffer - 1; got += size_t(n)) {
            n = ::read(fds[0], buffer + got, sizeof buffer - 1 - got);
            if (n <= 0 || std::memchr(buffer, '\n', got + size_t(n)))
                break;
        }
        ::close(fds[0]);
        const int number = QByteArray(buffer).trimmed().toInt();
        if (n > 0)
            m_display = QStringLiteral(":%1").arg(number);
    }
    ~VirtualScreen()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    QString display() const { return m_display; }

    // Turns the wheel one step up at (x, y) of the top-level window titled
    // `title`, as the X server would report it.
    bool wheelUp(const char* title, int x, int y) const
    {
        Display* display = XOpenDisplay(m_display.toLatin1().constData());
        if (!display)
            return false;
        const Window window = findWindow(display, DefaultRootWindow(display), title);
        bool sent = false;
        if (window) {
            for (int type : {ButtonPress, ButtonRelease}) {
                XEvent event{};
                event.xbutton.type = type;
                event.xbutton.display = display;
                event.xbutton.window = window;
                event.xbutton.root = DefaultRootWindow(display);
                event.xbutton.x = x;
                event.xbutton.y = y;
                event.xbutton.button = Button4;
                event.xbutton.same_screen = True;
                event.xbutton.time = CurrentTime;
                sent = XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                                  &event)
                    != 0;
            }
            XFlush(display);
        }
        XCloseDisplay(display);
        return sent;
    }

    // A key typed into the window that has the input focus (a question the
    // program asks has it).
    bool typeKey(KeySym key) const
    {
        Display* display = XOpenDisplay(m_display.toLatin1().constData());
        if (!display)
            return false;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        bool sent = false;
        if (focus > PointerRoot) {
            for (int type : {KeyPress, KeyRelease}) {
                XEvent event{};
                event.xkey.type = type;
                event.xkey.display = display;
                event.xkey.window = focus;
                event.xkey.root = DefaultRootWindow(display);
                event.xkey.keycode = XKeysymToKeycode(display, key);
                event.xkey.same_screen = True;
                event.xkey.time = CurrentTime;
                sent = XSendEvent(display, focus, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event) != 0;
            }
            XFlush(display);
        }
        XCloseDisplay(display);
        return sent;
    }

private:
    static Window findWindow(Display* display, Window from, const char* title)
    {
        char* name = nullptr;
        if (XFetchName(display, from, &name) && name) {
            const bool match = std::strcmp(name, title) == 0;
            XFree(name);
            if (match)
                return from;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, from, &root, &parent, &children, &n))
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && !found; ++i)
            found = findWindow(display, children[i], title);
        if (children)
            XFree(children);
        return found;
    }

    QProcess m_server;
    QString m_display;
};

} // namespace dialdesk_e2e
