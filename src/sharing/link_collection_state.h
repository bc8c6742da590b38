#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "models/content_bean.h"

namespace vorlen {
class DioManager;
}

namespace vorlen::sharing {

class GetVideoVoiceHelper;

/// The link collection dialog's state: the entered link, the busy state of its extraction and the
/// clipboard link it takes once per text for the life of the process.
class LinkCollectionState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    static inline const QString kEmptyInput = QStringLiteral("内容不能为空");
    static inline const QString kClickKey = QStringLiteral("extractVideo");

    struct Deps {
        GetVideoVoiceHelper* helper = nullptr;
        DioManager* client = nullptr;
        std::optional<qint64> createTime;
        std::function<void(const ContentBean&)> saveNoteCall;
        /// Called once the server accepted the task (the dialog closes).
        std::function<void()> onAccepted;
    };

    explicit LinkCollectionState(Deps deps, QObject* parent = nullptr);

    /// The host names (with a first path segment for article and episode pages) of the supported
    /// platforms, in the order they are tried.
    [[nodiscard]] static const QStringList& platformMarkers();
    /// The clipboard text when it names a supported platform and was not taken before (it is
    /// taken now); none otherwise.
    [[nodiscard]] static std::optional<QString> takeClipboardLink(const QString& clipboardText);

    [[nodiscard]] bool busy() const { return _busy; }
    /// The folder the note goes into (its id as text), none for the page's own.
    void setFolderId(std::optional<QString> id) { _folderId = std::move(id); }
    void setOnAccepted(std::function<void()> onAccepted) { _deps.onAccepted = std::move(onAccepted); }
    /// "确定": checks the text and starts the extraction behind the 1 s click guard.
    void confirm(const QString& text);

Q_SIGNALS:
    void busyChanged();

private:
    void setBusy(bool busy);

    Deps _deps;
    bool _busy = false;
    std::optional<QString> _folderId;
};

}  // namespace vorlen::sharing
