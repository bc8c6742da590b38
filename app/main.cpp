#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorlen_desktop"));
    QApplication::setApplicationVersion(QStringLiteral(VORLEN_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vorlen"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
