/*
 * Plays video through libmpv, which is loaded at run time, and draws the frames in a
 * QOpenGLWidget. The player owns the core handle and lends it to the view, which builds a render
 * context on it once OpenGL is ready. libmpv's callbacks only queue work to the Qt thread: one
 * drains the core's events and turns load errors into errorOccurred, the other schedules a
 * repaint. The render context has to be freed before the core, so the destructor deletes the view
 * first. Without the library or a working core, the handle stays null and each method takes its
 * null branch.
 */
#include "controls/media/ui/mpv_player.h"

#include "foundation/local_log.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibrary>
#include <QMetaObject>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPointer>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <clocale>
#include <type_traits>

namespace vorlen::controls {

namespace {

// Looks up OpenGL functions for libmpv. The lookup goes through the current context, so it answers
// null when none is current; initializeGL passes it on while Qt holds the view's context current.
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

/// libmpv, with the few hundred codec libraries it pulls in, loads with the first video player
/// rather than with the program: linked, it cost every start tens of milliseconds and the idle
/// program about 45 MB of resident memory.
struct MpvApi {
    // The decltype of each libmpv declaration keeps the pointer's signature equal to the header's
    // without linking to the library. These pointers may be called only while loaded is true.
    decltype(&::mpv_command_async) command_async = nullptr;
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_error_string) error_string = nullptr;
    decltype(&::mpv_get_property) get_property = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_render_context_create) render_context_create = nullptr;
    decltype(&::mpv_render_context_free) render_context_free = nullptr;
    decltype(&::mpv_render_context_render) render_context_render = nullptr;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
    decltype(&::mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&::mpv_set_option_string) set_option_string = nullptr;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&::mpv_wait_event) wait_event = nullptr;
    bool loaded = false;
};

// Loads the library on the first call and keeps the result for the whole run. A failed load is
// therefore logged once and not tried again by later players.
const MpvApi& mpvApi() {
    static const MpvApi api = [] {
        MpvApi a;
        // Asks for major version 2 of the library. Being static, it can be used in the resolve
        // lambda without a capture.
        static QLibrary library(QStringLiteral("mpv"), 2);
        if (!library.load()) {
            LogUtils::e(QStringLiteral("video player library missing: ") + library.errorString());
            return a;
        }
        // The parameter is a reference to one of the table's pointers, so the reference is
        // stripped to get the type to cast to. The result tells whether the symbol exists.
        const auto resolve = [](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
            return fn != nullptr;
        };
        // The chain stops at the first symbol that is absent, leaving the later pointers null. One
        // gap thus makes the whole table unusable, which loaded = false records.
        a.loaded = resolve(a.command_async, "mpv_command_async") && resolve(a.create, "mpv_create") &&
                   resolve(a.error_string, "mpv_error_string") &&
                   resolve(a.get_property, "mpv_get_property") && resolve(a.initialize, "mpv_initialize") &&
                   resolve(a.render_context_create, "mpv_render_context_create") &&
                   resolve(a.render_context_free, "mpv_render_context_free") &&
                   resolve(a.render_context_render, "mpv_render_context_render") &&
                   resolve(a.render_context_set_update_callback, "mpv_render_context_set_update_callback") &&
                   resolve(a.request_log_messages, "mpv_request_log_messages") &&
                   resolve(a.set_option_string, "mpv_set_option_string") &&
                   resolve(a.set_wakeup_callback, "mpv_set_wakeup_callback") &&
                   resolve(a.terminate_destroy, "mpv_terminate_destroy") &&
                   resolve(a.wait_event, "mpv_wait_event");
        if (!a.loaded) {
            LogUtils::e(QStringLiteral("video player library incomplete"));
        }
        return a;
    }();
    return api;
}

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
    // The locale has to be set before this call. Testing loaded first avoids calling through a
    // null pointer; a null handle leaves an object on which open reports an error and togglePause
    // does nothing.
    _mpv = mpvApi().loaded ? mpvApi().create() : nullptr;
    if (!_mpv) {
        LogUtils::e(QStringLiteral("video player could not be created"));
        return;
    }
    // Sends the frames to the render API used by the view; with another output libmpv would open a
    // window of its own. These options are set before initialize, because some of them, such as
    // config, have no effect later.
    mpvApi().set_option_string(_mpv, "vo", "libmpv");
    mpvApi().set_option_string(_mpv, "hwdec", "no");
    // Holds the last frame when playback reaches the end instead of unloading the file.
    mpvApi().set_option_string(_mpv, "keep-open", "yes");
    mpvApi().set_option_string(_mpv, "input-default-bindings", "no");
    mpvApi().set_option_string(_mpv, "terminal", "no");
    // Local files and web addresses only: no scripts, no configuration from the user's folder.
    mpvApi().set_option_string(_mpv, "config", "no");
    mpvApi().set_option_string(_mpv, "load-scripts", "no");
    mpvApi().set_option_string(_mpv, "ytdl", "no");
    if (mpvApi().initialize(_mpv) < 0) {
        LogUtils::e(QStringLiteral("video player could not start"));
        // The handle exists even though starting failed, so it must be destroyed here. Setting it
        // to null makes isReady false and keeps the destructor from destroying it twice.
        mpvApi().terminate_destroy(_mpv);
        _mpv = nullptr;
        return;
    }
    mpvApi().request_log_messages(_mpv, "error");
    // libmpv may call this from any of its threads and forbids calling its API from inside the
    // callback. Queuing drainEvents moves the work to the player's own thread.
    mpvApi().set_wakeup_callback(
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
        // The callback is removed before the core shuts down, so that no wakeup is posted to an
        // object being destroyed.
        mpvApi().set_wakeup_callback(_mpv, nullptr, nullptr);
        mpvApi().terminate_destroy(_mpv);
    }
}

QWidget* MpvPlayer::view() {
    if (!_view) {
        _view = new MpvVideoView(_mpv, this);
    }
    return _view;
}

// Without a core the error is emitted before this returns, so a listener has to be connected
// beforehand. With one, loading is asynchronous and a failure arrives later through drainEvents,
// which puts the location kept here into its text.
void MpvPlayer::open(const QString& location) {
    _location = location;
    if (!_mpv) {
        Q_EMIT errorOccurred(QStringLiteral("Failed to open ") + location);
        return;
    }
    const QByteArray path = location.toUtf8();
    const char* command[] = {"loadfile", path.constData(), nullptr};
    mpvApi().command_async(_mpv, 0, command);
}

void MpvPlayer::togglePause() {
    if (_mpv) {
        const char* command[] = {"cycle", "pause", nullptr};
        mpvApi().command_async(_mpv, 0, command);
    }
}

// The property cannot be read while no file is playing; that case and a null handle both give -1.
double MpvPlayer::position() const {
    double seconds = -1;
    if (_mpv && mpvApi().get_property(_mpv, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0) {
        return -1;
    }
    return seconds;
}

int MpvPlayer::framesDrawn() const {
    return _view ? _view->framesDrawn() : 0;
}

// One wakeup can stand for several events, so the queue is read until it is empty. The timeout of
// 0 makes wait_event return at once instead of blocking the interface.
void MpvPlayer::drainEvents() {
    while (_mpv) {
        mpv_event* event = mpvApi().wait_event(_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE) {
            return;
        }
        if (event->event_id == MPV_EVENT_END_FILE) {
            const auto* end = static_cast<mpv_event_end_file*>(event->data);
            // A file also ends by being stopped or replaced, and those reasons are not errors.
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                Q_EMIT errorOccurred(QStringLiteral("Failed to open ") + _location + QStringLiteral(": ") +
                                     QString::fromUtf8(mpvApi().error_string(end->error)));
            }
        }
    }
}

MpvVideoView::MpvVideoView(mpv_handle* mpv, MpvPlayer* player) : _mpv(mpv), _player(player) {
    // Lets the view take keyboard focus by click or Tab, which Space needs to reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

MpvVideoView::~MpvVideoView() {
    // Freeing the render context releases OpenGL objects, so the view's context must be current
    // while it happens.
    makeCurrent();
    if (_render) {
        mpvApi().render_context_free(_render);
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
    // libmpv reads the list up to the INVALID entry, which must stay last.
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpvApi().render_context_create(&_render, _mpv, params) < 0) {
        LogUtils::e(QStringLiteral("video output could not start"));
        _render = nullptr;
        return;
    }
    // This too may arrive on a libmpv thread, where a widget must not be touched, so the repaint
    // is queued. That repaint leads to paintGL, which draws the new frame.
    mpvApi().render_context_set_update_callback(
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
    // QOpenGLWidget draws into a framebuffer of its own, not number 0, and its size is in device
    // pixels: a view 640 wide at ratio 1.5 gives 960. The last 0 leaves the internal format
    // unspecified.
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio), 0};
    // OpenGL counts rows from the bottom, so without the flip the picture would be upside down.
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpvApi().render_context_render(_render, params);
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
    // Other keys go to the base class, which leaves them unaccepted, so the page around the view
    // can still handle them.
    QOpenGLWidget::keyPressEvent(event);
}

}  // namespace vorlen::controls
