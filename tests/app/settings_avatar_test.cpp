// The settings page's avatar in the composed window against the local service: the neutral
// default for a user without an avatar, the failure picture for a key whose picture fails.
#include <gtest/gtest.h>
#include <QImage>
#include <QJsonObject>
#include <QMainWindow>
#include <QTest>

#include "account/user_info_manager.h"
#include "settings/ui/setting_page.h"
#include "settings/ui/user_avatar_widget.h"
#include "settings_page_fixture.h"

namespace vorlen::test {
namespace {

using settings::ui::UserAvatarWidget;

/// Pixels near the default figure's grey (0xFF7C828D), and pixels of a clear hue (the failure
/// picture is Breeze's coloured one; the default and the empty circle have none).
struct Ink {
    int grey = 0;
    int coloured = 0;
};

Ink inkOf(const QImage& shown) {
    Ink ink;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = QColor::fromRgba(shown.pixel(x, y));
            if (std::abs(c.red() - 0x7C) < 12 && std::abs(c.green() - 0x82) < 12 &&
                std::abs(c.blue() - 0x8D) < 12) {
                ++ink.grey;
            }
            if (c.hsvSaturation() > 120 && c.value() > 60) {
                ++ink.coloured;
            }
        }
    }
    return ink;
}

class SettingsAvatarTest : public SettingsWindowTest {
protected:
    /// The avatar as the window shows it, once its picture has loaded.
    QImage shownAvatar() {
        settings::ui::SettingListView* list = settingsList();
        EXPECT_NE(list, nullptr);
        if (!list) {
            return {};
        }
        UserAvatarWidget* avatar = list->avatar();
        waitUntil([&] { return !avatar->image().isNull(); }, 15000);
        QWidget* top = avatar->window();
        return top->grab(QRect(avatar->mapTo(top, QPoint(0, 0)), avatar->size())).toImage();
    }
};

TEST_F(SettingsAvatarTest, AUserWithoutAnAvatarSeesTheDefaultFigure) {
    startWith();
    const Ink ink = inkOf(shownAvatar());
    EXPECT_GT(ink.grey, 10) << "no default figure in the avatar's circle";
    EXPECT_EQ(ink.coloured, 0);
}

TEST_F(SettingsAvatarTest, AKeyWhosePictureFailsShowsTheFailurePicture) {
    startWith();
    users->saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"},
                                                       {"id", 12},
                                                       {"username", "小明"},
                                                       {"token", "tok"},
                                                       {"avatar", "avatars/missing.jpg"}})
                            .value());
    const Ink ink = inkOf(shownAvatar());
    EXPECT_GT(ink.coloured, 10) << "no failure picture in the avatar's circle";
}

}  // namespace
}  // namespace vorlen::test
