#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace vorlen {
class DioManager;
}

namespace vorlen::editor {

class RichTextController;

/// Asks the server for a title of the document's text and puts it in front as a level-1 heading.
/// One request at a time: a click while one runs does nothing.
class AiTitleGenerator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool generating READ generating NOTIFY generatingChanged)
public:
    static constexpr int kMinimumLength = 10;

    /// `client` null: the shared API client.
    explicit AiTitleGenerator(RichTextController* controller, DioManager* client = nullptr,
                              QObject* parent = nullptr);

    [[nodiscard]] bool generating() const { return _generating; }
    /// The button's click.
    QCoro::Task<> generateTitle();

Q_SIGNALS:
    void generatingChanged();

private:
    void setGenerating(bool on);
    bool applyTitle(const QString& title);

    QPointer<RichTextController> _controller;
    DioManager* _client;
    bool _generating = false;
};

}  // namespace vorlen::editor
