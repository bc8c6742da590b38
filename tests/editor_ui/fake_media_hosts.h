#pragma once

#include "editor/card_tap_arbiter.h"
#include "editor/media_hosts.h"
#include "platform/system_file_opener.h"

#include <QHash>
#include <QStringList>

namespace vorlen::editor::test {

/// The multi-window channel: every call is kept.
class RecordingWindowCalls final : public WindowCallSender {
public:
    struct Call {
        int windowId;
        QString method;
        QString jsonText;
    };
    void send(int windowId, const QString& method, const QString& jsonText) override {
        calls.append({windowId, method, jsonText});
    }
    QList<Call> calls;
};

/// The long-note window's media side: saved copies given by the test, uploads kept.
class FakeLongNote final : public LongNoteMediaContext {
public:
    std::optional<Media> savedMedia(const QString& fileId) const override {
        return saved.contains(fileId) ? std::optional(saved.value(fileId)) : std::nullopt;
    }
    void onUploaded(const Media& media) override { uploaded.append(media); }
    QHash<QString, Media> saved;
    QList<Media> uploaded;
};

/// The image preview window: keeps the loaders it was asked to open.
class RecordingImagePreview final : public ImagePreviewOpener {
public:
    void open(Loader loader) override { loaders.append(std::move(loader)); }
    QList<Loader> loaders;
};

class RecordingVideoPlayer final : public VideoPlayerHost {
public:
    void showVideo(const Media& media) override { shown.append(media); }
    QList<Media> shown;
};

/// The desktop's file opener: "open|path" and "reveal|path".
class RecordingFileOpener final : public platform::SystemFileOpener {
public:
    void openWithDefaultProgram(const QString& path) override { calls.append("open|" + path); }
    void revealInFolder(const QString& path) override { calls.append("reveal|" + path); }
    QStringList calls;
};

/// A note card whose clicks are locked (or not).
class FixedArbiter final : public CardTapArbiter {
public:
    explicit FixedArbiter(bool allow) : allow(allow) {}
    bool tryConsumeCardEmbedTap() override { return allow; }
    bool allow;
};

}  // namespace vorlen::editor::test
