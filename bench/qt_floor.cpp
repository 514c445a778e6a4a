// The least a start of Qt costs on this machine, for scale beside the
// setup's own start-up: built twice, as qt_floor_core (a QCoreApplication
// that runs its event loop once) and as qt_floor_widgets (a QApplication
// that shows one label, the system font measured and drawn, then quits).
#ifdef CORV_FLOOR_WIDGETS
#include <QApplication>
#include <QLabel>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif
#include <QTimer>

int main(int argc, char** argv)
{
    Application app(argc, argv);
#ifdef CORV_FLOOR_WIDGETS
    QLabel label("Corvane");
    label.show();
#endif
    QTimer::singleShot(0, &app, &Application::quit);
    return app.exec();
}
