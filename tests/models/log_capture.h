/*
 * Records the log lines of one category by swapping Qt's process-wide message handler for as long
 * as the object lives, then putting the former handler back.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vorlen::test {

/// Collects the messages of the models' log category while alive.
class ModelLogCapture final {
public:
    ModelLogCapture() {
        _lines().clear();
        _previous = qInstallMessageHandler(&ModelLogCapture::handle);
    }
    ~ModelLogCapture() { qInstallMessageHandler(_previous); }
    ModelLogCapture(const ModelLogCapture&) = delete;
    ModelLogCapture& operator=(const ModelLogCapture&) = delete;

    [[nodiscard]] const QStringList& lines() const { return _lines(); }

private:
    // Qt takes a plain function pointer, so the handler has no object to reach. The list is
    // therefore static, and the constructor clears what an earlier capture left.
    static QStringList& _lines() {
        static QStringList lines;
        return lines;
    }
    static void handle(QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
        // Messages of other categories are dropped here, not passed on to the former handler.
        if (ctx.category && QString::fromLatin1(ctx.category) == QLatin1String("vorlen.models")) {
            _lines().append(msg);
        }
    }
    QtMessageHandler _previous = nullptr;
};

}  // namespace vorlen::test
