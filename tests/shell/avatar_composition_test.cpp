// The rail's avatar through the real storage credentials and CDN of the local service, and a
// user-info change through the session's own sync services.
#include "account/user_avatar.h"
#include "account/user_info_manager.h"
#include "foundation/event_names.h"
#include "shell/session_note_sync_services.h"
#include "shell/ui/navigation_rail.h"
#include "transfer/transfer_fixture.h"

#include <QBuffer>
#include <QSignalSpy>

namespace vorlen::test {
namespace {

// Renders one-colour PNGs as stored avatar objects and checks which of them the navigation rail
// ends up showing. The fixture registers a signed-in user and puts a.png and b.png into the
// service state before a rail exists, so the tests differ only in the object key the user record
// names. One test moves the record to b.png through the sync services and announces it on the
// event bus; the other names a key the fixture never stored.
QByteArray pngOf(QColor colour) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AvatarCompositionTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        users = std::make_unique<UserInfoManager>();
        UserInfoManager::setInstance(users.get());
        users->saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u7"},
                                                           {"id", 7},
                                                           {"username", "旧名字"},
                                                           {"avatar", "test/7/avatar/a.png"},
                                                           {"token", "tok"}})
                                .value());
        state().objects.insert("test/7/avatar/a.png", pngOf(Qt::red));
        state().objects.insert("test/7/avatar/b.png", pngOf(Qt::blue));
    }
    void TearDown() override {
        // Listeners go first, and the instance pointer is cleared before the manager is freed, so
        // a late lookup gets null instead of a destroyed object.
        eventBus().clear();
        UserInfoManager::setInstance(nullptr);
        users.reset();
        TransferTest::TearDown();
    }
    std::unique_ptr<UserInfoManager> users;
};

}  // namespace

TEST_F(AvatarCompositionTest, TheRailShowsTheSignedAvatarAndAUserInfoChangeReloadsIt) {
    NavigationRailDeps deps;
    NavigationRail rail(deps, [](ActionType) {}, {});
    QSignalSpy loaded(&rail, &NavigationRail::avatarLoaded);
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(rail.avatarFailed());
    EXPECT_TRUE(rail.avatarUrl().contains("/test/7/avatar/a.png"));
    EXPECT_EQ(rail.avatarCacheKeyShown(), avatarCacheKey(7, "test/7/avatar/a.png"));

    // A pushed user-info change is saved by the session's services; the push then announces it.
    SessionNoteSyncServices services;
    ASSERT_TRUE(services.updateUserInfo(QStringLiteral("test/7/avatar/b.png"), QStringLiteral("新名字")));
    EXPECT_EQ(users->getUserInfo()->username(), "新名字");
    // The record already names b.png at this point, so the reload the event sets off finds the new
    // key.
    emitEvent(bus::updataUserInfo);
    // wait() counts only emissions during the call, so the first load cannot satisfy it.
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(rail.avatarCacheKeyShown(), avatarCacheKey(7, "test/7/avatar/b.png"));
    EXPECT_TRUE(rail.avatarUrl().contains("/test/7/avatar/b.png"));
    EXPECT_FALSE(rail.avatarFailed());
}

TEST_F(AvatarCompositionTest, AnAvatarThatCannotBeLoadedShowsTheFailurePicture) {
    users->saveUserInfo(
        UserInfo::fromJson(
            QJsonObject{{"user_id", "u7"}, {"id", 7}, {"avatar", "test/7/avatar/gone.png"}, {"token", "t"}})
            .value());
    NavigationRail rail(NavigationRailDeps{}, [](ActionType) {}, {});
    QSignalSpy loaded(&rail, &NavigationRail::avatarLoaded);
    // avatarLoaded comes for a failed load too, so avatarFailed() is what tells the outcomes
    // apart.
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_TRUE(rail.avatarFailed());
}

}  // namespace vorlen::test
