#pragma once

#include "controls/media/ui/media_player.h"

#include <QOpenGLWidget>

struct mpv_handle;
struct mpv_render_context;

namespace vorlen::controls {

class MpvVideoView;

/// libmpv behind `MediaPlayer`: the render API draws into an OpenGL view; a click or Space
/// pauses and resumes. libmpv needs the C numeric locale, which is set before it starts.
class MpvPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    MpvPlayer();
    ~MpvPlayer() override;

    void open(const QString& location) override;
    QWidget* view() override;
    /// Whether libmpv started (false: nothing plays, one error was reported).
    [[nodiscard]] bool isReady() const { return _mpv != nullptr; }
    /// Seconds played of the current file; negative before playback.
    [[nodiscard]] double position() const;
    /// Frames drawn into the view so far.
    [[nodiscard]] int framesDrawn() const;
    void togglePause();

private:
    void drainEvents();

    mpv_handle* _mpv = nullptr;
    MpvVideoView* _view = nullptr;
    QString _location;
};

/// The OpenGL view libmpv renders into.
class MpvVideoView final : public QOpenGLWidget {
    Q_OBJECT

public:
    MpvVideoView(mpv_handle* mpv, MpvPlayer* player);
    ~MpvVideoView() override;
    [[nodiscard]] int framesDrawn() const { return _frames; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    mpv_handle* _mpv = nullptr;
    mpv_render_context* _render = nullptr;
    MpvPlayer* _player = nullptr;
    int _frames = 0;
};

}  // namespace vorlen::controls
