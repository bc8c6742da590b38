#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorlen::controls {

/// The video player the preview pages rely on: open a location that starts playing at once,
/// a stream of error texts (an unreachable web address reads "Failed to open http..."), a video
/// view with its controls, and disposal (destroying it ends playback and frees the output).
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void open(const QString& location) = 0;
    /// The video output with its controls; owned by the player, placed by the page.
    [[nodiscard]] virtual QWidget* view() = 0;

Q_SIGNALS:
    void errorOccurred(const QString& text);
};

/// Makes the player of one page.
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>()>;

/// The program's player: libmpv rendering into an OpenGL view; a player without output where
/// the platform has no screen (offscreen).
[[nodiscard]] std::unique_ptr<MediaPlayer> makeDefaultMediaPlayer();

}  // namespace vorlen::controls
