// The system-wide hot key on X11: a passive key grab on the root window, heard through the
// toolkit's xcb events. Without an X display (offscreen, Wayland without XWayland) nothing grabs.
#include "platform/global_hot_key.h"

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace vorlen::platform {

namespace {

// The lock modifiers a grab must also cover: Caps Lock and Num Lock (Mod2 on common layouts).
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// X11 has no fixed bit for Alt or Super; common layouts put them on Mod1 and Mod4. Ctrl+Alt gives
// 4 | 8 = 12.
uint16_t xcbModifiers(Qt::KeyboardModifiers modifiers) {
    uint16_t mask = 0;
    if (modifiers & Qt::ControlModifier) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & Qt::AltModifier) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & Qt::ShiftModifier) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & Qt::MetaModifier) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

// Letters and digits only: their key symbols are their lower-case Latin-1 codes.
std::optional<xcb_keysym_t> keysymOf(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Key_C lies 2 after Key_A, so it gives 'a' + 2 = 'c'.
        return xcb_keysym_t('a' + (key - Qt::Key_A));
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return xcb_keysym_t('0' + (key - Qt::Key_0));
    }
    return std::nullopt;
}

// Searches the server's keyboard table, which holds one row of perCode symbols for each keycode
// from min_keycode up. With min_keycode 8 and 7 symbols per row, a match at index 210 is row 30,
// hence keycode 38. The lowest matching keycode wins; a failed request or an unmapped symbol gives
// none.
std::optional<xcb_keycode_t> keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_cookie_t cookie =
        xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count));
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(connection, cookie, nullptr);
    if (!reply) {
        return std::nullopt;
    }
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    std::optional<xcb_keycode_t> found;
    for (int i = 0; i < count && !found; ++i) {
        for (int j = 0; j < perCode; ++j) {
            if (symbols[i * perCode + j] == keysym) {
                found = xcb_keycode_t(setup->min_keycode + i);
                break;
            }
        }
    }
    // `symbols` points into the reply, so the reply is freed only after the search.
    std::free(reply);
    return found;
}

// Registration grabs the key on the root window, and the native event filter then turns matching
// key events into pressed() and released(). The filter stays installed for the object's lifetime
// and ignores events while no key is registered.
class X11GlobalHotKey final : public GlobalHotKey, public QAbstractNativeEventFilter {
public:
    explicit X11GlobalHotKey(QObject* parent) : GlobalHotKey(parent) {
        if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
            _connection = x11->connection();
        }
        if (_connection) {
            _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }
    ~X11GlobalHotKey() override {
        unregisterKey();
        // The application object may already be gone when this one is destroyed.
        if (_connection && QCoreApplication::instance()) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }

    bool registerKey(Qt::Key key, Qt::KeyboardModifiers modifiers) override {
        // The old key is released first, so a failed registration leaves no key registered at all.
        unregisterKey();
        const std::optional<xcb_keysym_t> keysym = keysymOf(key);
        if (!_connection || !keysym) {
            return false;
        }
        const std::optional<xcb_keycode_t> keycode = keycodeOf(_connection, *keysym);
        if (!keycode) {
            return false;
        }
        const uint16_t mask = xcbModifiers(modifiers);
        bool refused = false;
        // A grab matches the modifier state exactly, so each lock combination needs its own. For
        // Ctrl+Alt (12) the masks are 12, 14, 28 and 30.
        for (const uint16_t variant : kLockVariants) {
            xcb_void_cookie_t cookie = xcb_grab_key_checked(_connection, 1, _root, mask | variant, *keycode,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Waiting for the server's answer to each grab makes a refusal known here, before the
            // method returns.
            if (xcb_generic_error_t* error = xcb_request_check(_connection, cookie)) {
                refused = true;  // BadAccess: another client holds the key
                std::free(error);
            }
        }
        // Stored before the refusal is handled, because unregisterKey() needs both values to
        // release the variants that were granted.
        _keycode = *keycode;
        _mask = mask;
        if (refused) {
            unregisterKey();
            return false;
        }
        return true;
    }

    void unregisterKey() override {
        if (!_connection || !_keycode) {
            return;
        }
        for (const uint16_t variant : kLockVariants) {
            xcb_ungrab_key(_connection, *_keycode, _root, _mask | variant);
        }
        // No reply is awaited for the ungrabs, so without a flush they could sit in the output
        // buffer while the key stays taken.
        xcb_flush(_connection);
        _keycode.reset();
    }

    [[nodiscard]] bool isRegistered() const override { return _keycode.has_value(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (!_keycode || eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client with SendEvent; clearing it leaves the
        // plain type.
        const uint8_t type = event->response_type & ~0x80;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
            return false;
        }
        // Press and release events share one layout, so this cast serves both.
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        // Lock keys are removed before comparing, as _mask is stored without them: with Num Lock
        // on, Ctrl+Alt arrives as 28 and becomes 12.
        const uint16_t held = key->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
        if (key->detail != *_keycode || held != _mask) {
            return false;
        }
        if (type == XCB_KEY_PRESS) {
            Q_EMIT pressed();
        } else {
            Q_EMIT released();
        }
        // Returning true ends the handling here, so Qt does not also process the event as ordinary
        // key input.
        return true;
    }

private:
    xcb_connection_t* _connection = nullptr;
    xcb_window_t _root = 0;
    // Holds a value only while a key is registered, and so doubles as the registered flag.
    std::optional<xcb_keycode_t> _keycode;
    uint16_t _mask = 0;
};

}  // namespace

std::unique_ptr<GlobalHotKey> GlobalHotKey::make(QObject* parent) {
    // Without an X display this still returns an object; its registerKey() then answers false.
    return std::make_unique<X11GlobalHotKey>(parent);
}

}  // namespace vorlen::platform
