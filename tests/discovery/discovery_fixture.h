// The window's stores over a data folder of its own, the user "u1" signed in, and the discovery
// services built as the composition root builds them, against the local service.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>
#include <optional>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/typed/book_helper.h"
#include "db/typed/theme_block_relation_helper.h"
#include "db/typed/theme_helper.h"
#include "db/typed/vl_database.h"
#include "discovery/book_service.h"
#include "discovery/theme_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/book_state.h"
#include "local_service/routes/theme_state.h"
#include "support/local_service_fixture.h"
#include "support/services_fixture.h"
#include "support/test_support.h"

namespace vorlen::test {

// Gives a test a theme manager wired to a temporary home folder, table helpers over one typed
// store and the local service. The manager reaches back into the fixture through lambdas, so a
// test steers it by changing online, userId or uploadFails halfway and reads uploads and toasts
// afterwards. SetUp builds in order of dependency and TearDown undoes it from the manager down,
// because the manager holds raw pointers to the helpers. A subclass calls this SetUp before
// building its own objects and this TearDown after dropping them.
class DiscoveryTest : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        home = std::make_unique<TempHome>();
        AppStorageUtil::init();
        DioManager::getInstance().setBaseUrl(Environment::instance().baseHost());
        services =
            std::make_unique<ServicesFixture>(AppEnvironment::test, home->path() + QStringLiteral("/tavo"));
        services->services.makeCurrent();
        db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
        // A fatal assertion leaves SetUp at once, so without a database the helpers and the
        // manager stay null. The test body is then skipped but TearDown still runs, and its resets
        // accept null pointers.
        ASSERT_NE(services->services.noteStore().myDB(), nullptr);
        themes = std::make_unique<db::ThemeHelper>(services->services.typedStore());
        links = std::make_unique<db::ThemeBlockRelationHelper>(services->services.typedStore());
        books = std::make_unique<db::BookHelper>(services->services.typedStore());
        bookService = std::make_unique<discovery::BookService>(services->services.typedStore());
        manager = makeManager();
    }
    void TearDown() override {
        manager.reset();
        bookService.reset();
        books.reset();
        links.reset();
        themes.reset();
        services.reset();
        db::DbCurrentUser::install(nullptr);
        LocalServiceTest::TearDown();
        AppStorageUtil::close();
        // The services' data folder lies under this path, so the folder goes after its users.
        home.reset();
    }

    std::unique_ptr<discovery::ThemeManager> makeManager() {
        discovery::ThemeManagerDeps deps;
        deps.themes = themes.get();
        deps.links = links.get();
        deps.store = &AppStorageUtil::store();
        deps.online = [this] { return online; };
        deps.userId = [this] { return userId; };
        // Counts the attempt before it can fail, so a refused upload shows in uploads too. The
        // result keeps just the file name: "/a/b/c.png" becomes "vorlen/u1/block/c.png", with u1
        // fixed whatever userId holds.
        deps.uploadCover = [this](QString path) -> QCoro::Task<std::optional<QString>> {
            ++uploads;
            if (uploadFails) {
                co_return std::nullopt;
            }
            co_return QStringLiteral("vorlen/u1/block/") + path.section(QLatin1Char('/'), -1);
        };
        deps.toast = [this](const QString& text) { toasts << text; };
        return std::make_unique<discovery::ThemeManager>(std::move(deps));
    }

    /// A new theme as the editor makes it.
    static ThemeCover newTheme(const QString& id, const QStringList& notes = {}) {
        ThemeCover t;
        t.uniqueId = id;
        t.themeName = QStringLiteral("主题") + id;
        t.status = 1;
        t.coverUploaded = -1;
        if (!notes.isEmpty()) {
            t.blocks = notes;
        }
        return t;
    }

    /// The stored row, read as the program reads it.
    std::optional<ThemeCover> stored(const QString& id) {
        const std::optional<QJsonObject> row = themes->getByThemeId(id);
        if (!row) {
            return std::nullopt;
        }
        // A row that does not parse gives nullopt like a missing one; a test that must tell them
        // apart asks themes->getByThemeId.
        ReadResult<ThemeCover> t = ThemeCover::fromJson(*row);
        return t.ok() ? std::optional<ThemeCover>(t.value()) : std::nullopt;
    }

    int linkCount(const QString& themeId) {
        // COUNT(*) yields a row even without matches, so 0 means no links and -1 means the query
        // itself failed.
        const auto rows = db::DBManager::instance().select(
            QStringLiteral("SELECT COUNT(*) AS n FROM theme_block_relations WHERE theme_id = ?"), {themeId});
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toInt() : -1;
    }

    [[nodiscard]] int sent(const QString& path) const {
        return static_cast<int>(service->requestsTo(path).size());
    }

    // Declared in build order: destruction runs backwards, so the manager would go before the
    // helpers even without TearDown.
    std::unique_ptr<TempHome> home;
    std::unique_ptr<ServicesFixture> services;
    std::unique_ptr<db::ThemeHelper> themes;
    std::unique_ptr<db::ThemeBlockRelationHelper> links;
    std::unique_ptr<db::BookHelper> books;
    std::unique_ptr<discovery::BookService> bookService;
    std::unique_ptr<discovery::ThemeManager> manager;
    bool online = true;
    bool uploadFails = false;
    int uploads = 0;
    QString userId = QStringLiteral("u1");
    QStringList toasts;
};

}  // namespace vorlen::test
