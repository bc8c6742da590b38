#pragma once

#include "webview/web_engine_api.h"

#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <utility>

namespace vorlen::test {

/// The engine's page as the bridge sees it, without the engine: it keeps every script it is
/// asked to run and every channel reply, and answers scripts on the next turn of the loop.
class RecordingWebPage final : public webview::WebEnginePage {
public:
    struct Reply {
        qint64 id;
        bool ok;
        QString json;
    };

    void setCallbacks(Callbacks callbacks) override { this->callbacks = std::move(callbacks); }
    void load(const QUrl& url) override { history << url; }
    [[nodiscard]] QUrl url() const override { return history.isEmpty() ? QUrl() : history.last(); }
    [[nodiscard]] bool canGoBack() const override { return history.size() > 1; }
    void goBack() override { history.removeLast(); }
    void clearHistory() override { history = QList<QUrl>{url()}; }
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override {
        scripts << script;
        const QVariant answer = scriptAnswer;
        QTimer::singleShot(0, [done = std::move(done), answer] { done(answer); });
    }
    void reply(qint64 id, bool ok, const QString& json) override { replies.push_back({id, ok, json}); }
    void setZoomEnabled(bool enabled) override { zoomEnabled = enabled; }
    [[nodiscard]] QWidget* createView(QWidget*) override { return nullptr; }

    Callbacks callbacks;
    QList<QUrl> history;
    QStringList scripts;
    std::vector<Reply> replies;
    QVariant scriptAnswer;
    bool zoomEnabled = true;
};

}  // namespace vorlen::test
