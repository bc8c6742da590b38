#include "controls/media/ui/mpv_player.h"

#include "foundation/local_log.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPointer>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <clocale>

namespace vorlen::controls {

namespace {

void* procAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(QByteArray(name))) : nullptr;
}

// A player for a platform without a screen: it opens nothing and reports nothing.
class SilentPlayer final : public MediaPlayer {
public:
    void open(const QString&) override {}
    QWidget* view() override {
        if (!_view) {
            _view = std::make_unique<QWidget>();
        }
        return _view.get();
    }

private:
    std::unique_ptr<QWidget> _view;
};

}  // namespace

std::unique_ptr<MediaPlayer> makeDefaultMediaPlayer() {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        return std::make_unique<SilentPlayer>();
    }
    return std::make_unique<MpvPlayer>();
}

MpvPlayer::MpvPlayer() {
    // libmpv refuses to start under a locale whose numbers are not the C ones.
    std::setlocale(LC_NUMERIC, "C");
    _mpv = mpv_create();
    if (!_mpv) {
        LogUtils::e(QStringLiteral("video player could not be created"));
        return;
    }
    mpv_set_option_string(_mpv, "vo", "libmpv");
    mpv_set_option_string(_mpv, "hwdec", "no");
    mpv_set_option_string(_mpv, "keep-open", "yes");
    mpv_set_option_string(_mpv, "input-default-bindings", "no");
    mpv_set_option_string(_mpv, "terminal", "no");
    // Local files and web addresses only: no scripts, no configuration from the user's folder.
    mpv_set_option_string(_mpv, "config", "no");
    mpv_set_option_string(_mpv, "load-scripts", "no");
    mpv_set_option_string(_mpv, "ytdl", "no");
    if (mpv_initialize(_mpv) < 0) {
        LogUtils::e(QStringLiteral("video player could not start"));
        mpv_terminate_destroy(_mpv);
        _mpv = nullptr;
        return;
    }
    mpv_request_log_messages(_mpv, "error");
    mpv_set_wakeup_callback(
        _mpv,
        [](void* data) {
            auto* player = static_cast<MpvPlayer*>(data);
            QMetaObject::invokeMethod(player, &MpvPlayer::drainEvents, Qt::QueuedConnection);
        },
        this);
}

MpvPlayer::~MpvPlayer() {
    delete _view;  // frees the render context before the core
    if (_mpv) {
        mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
        mpv_terminate_destroy(_mpv);
    }
}

QWidget* MpvPlayer::view() {
    if (!_view) {
        _view = new MpvVideoView(_mpv, this);
    }
    return _view;
}

void MpvPlayer::open(const QString& location) {
    _location = location;
    if (!_mpv) {
        Q_EMIT errorOccurred(QStringLiteral("Failed to open ") + location);
        return;
    }
    const QByteArray path = location.toUtf8();
    const char* command[] = {"loadfile", path.constData(), nullptr};
    mpv_command_async(_mpv, 0, command);
}

void MpvPlayer::togglePause() {
    if (_mpv) {
        const char* command[] = {"cycle", "pause", nullptr};
        mpv_command_async(_mpv, 0, command);
    }
}

double MpvPlayer::position() const {
    double seconds = -1;
    if (_mpv && mpv_get_property(_mpv, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0) {
        return -1;
    }
    return seconds;
}

int MpvPlayer::framesDrawn() const {
    return _view ? _view->framesDrawn() : 0;
}

void MpvPlayer::drainEvents() {
    while (_mpv) {
        mpv_event* event = mpv_wait_event(_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE) {
            return;
        }
        if (event->event_id == MPV_EVENT_END_FILE) {
            const auto* end = static_cast<mpv_event_end_file*>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                Q_EMIT errorOccurred(QStringLiteral("Failed to open ") + _location + QStringLiteral(": ") +
                                     QString::fromUtf8(mpv_error_string(end->error)));
            }
        }
    }
}

MpvVideoView::MpvVideoView(mpv_handle* mpv, MpvPlayer* player) : _mpv(mpv), _player(player) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

MpvVideoView::~MpvVideoView() {
    makeCurrent();
    if (_render) {
        mpv_render_context_free(_render);
        _render = nullptr;
    }
    doneCurrent();
}

void MpvVideoView::initializeGL() {
    if (!_mpv) {
        return;
    }
    mpv_opengl_init_params gl{procAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&_render, _mpv, params) < 0) {
        LogUtils::e(QStringLiteral("video output could not start"));
        _render = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(
        _render,
        [](void* data) {
            auto* view = static_cast<MpvVideoView*>(data);
            QMetaObject::invokeMethod(view, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        },
        this);
}

void MpvVideoView::paintGL() {
    if (!_render) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio), 0};
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(_render, params);
    ++_frames;
}

void MpvVideoView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();  // the page's own close-on-click does not take clicks on the picture
    if (event->button() == Qt::LeftButton && _player) {
        _player->togglePause();
    }
}

void MpvVideoView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && _player) {
        _player->togglePause();
        return;
    }
    QOpenGLWidget::keyPressEvent(event);
}

}  // namespace vorlen::controls
