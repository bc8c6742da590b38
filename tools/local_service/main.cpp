#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "local_service/local_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlen_local_service"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("8888"));
    parser.addOption(portOption);
    parser.process(app);

    vorlen::local::LocalService service;
    const quint16 port = service.listen(static_cast<quint16>(parser.value(portOption).toUInt()));
    QTextStream out(stdout);
    if (port == 0) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << parser.value(portOption) << Qt::endl;
        return 1;
    }
    out << "listening on 127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
