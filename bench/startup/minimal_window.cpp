// The least a Qt widgets program does to show a window: the yardstick for
// the editors' start-up. Width and height come from the command line.
#include <QApplication>

#include <cstdlib>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(argc > 2 ? atoi(argv[1]) : 640, argc > 2 ? atoi(argv[2]) : 480);
    window.show();
    return app.exec();
}
