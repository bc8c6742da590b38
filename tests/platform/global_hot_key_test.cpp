#include <gtest/gtest.h>

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/global_hot_key.h"

namespace vorlen::platform {
namespace {

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Without an X display (the offscreen runs) nothing can be grabbed: the caller logs it.
TEST(GlobalHotKey, WithoutAnXDisplayTheKeyIsNotRegistered) {
    if (onX11()) {
        GTEST_SKIP() << "an X display is there";
    }
    const std::unique_ptr<GlobalHotKey> key = GlobalHotKey::make();
    EXPECT_FALSE(key->registerKey(Qt::Key_O, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(key->isRegistered());
}

// On an X display (run under Xvfb) the key is grabbed on the root window, and refused while
// another program holds the same grab.
TEST(GlobalHotKey, OnAnXDisplayTheKeyIsGrabbedUnlessAnotherProgramHoldsIt) {
    if (!onX11()) {
        GTEST_SKIP() << "needs an X display";
    }
    {
        const std::unique_ptr<GlobalHotKey> key = GlobalHotKey::make();
        ASSERT_TRUE(key->registerKey(Qt::Key_O, Qt::ControlModifier | Qt::AltModifier));
        EXPECT_TRUE(key->isRegistered());
        key->unregisterKey();
        EXPECT_FALSE(key->isRegistered());
    }
    // Another client grabs Control+Alt+O first (the same key code search, core protocol only).
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_setup_t* setup = xcb_get_setup(other);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        other, xcb_get_keyboard_mapping(other, setup->min_keycode, uint8_t(count)), nullptr);
    ASSERT_NE(map, nullptr);
    xcb_keycode_t code = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    for (int i = 0; i < count * map->keysyms_per_keycode && !code; ++i) {
        if (syms[i] == 'o') {
            code = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
        }
    }
    std::free(map);
    ASSERT_NE(code, 0);
    xcb_generic_error_t* error =
        xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                                      code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    const std::unique_ptr<GlobalHotKey> key = GlobalHotKey::make();
    EXPECT_FALSE(key->registerKey(Qt::Key_O, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(key->isRegistered());
    xcb_disconnect(other);
}

}  // namespace
}  // namespace vorlen::platform
