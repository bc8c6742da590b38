// The signed-in window with the settings and recycle pages installed as `app/main.cpp` does,
// against the local service.
#pragma once

#include <QTest>

#include "app/composed_window_fixture.h"
#include "app/notes_page_wiring.h"
#include "app/settings_wiring.h"
#include "foundation/file_dialog_service.h"
#include "settings/ui/setting_cards.h"
#include "settings/ui/setting_page.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/ui/main_page.h"
#include "shell/ui/navigation_rail.h"
#include "support/recording_toast_notifier.h"
#include "sync/socket_manager_util.h"

namespace vorlen::test {

class SettingsWindowTest : public ComposedSessionTest {
protected:
    void startWith(SettingsExtras extras = {}) {
        signIn();
        shell = std::make_unique<AppShell>();
        shell->setTrayAvailable([] { return false; });
        shell->setQuitHandler([] {});
        installNotesPage(*shell, NotesPageExtras{});
        installSettingsPages(*shell, std::move(extras));
        shell->start();
        ConnectivityManager::getInstance().initListen(&network);
        shell->homeWindow()->resize(1200, 800);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->homeWindow()));
        // After the shell's own notifier.
        toasts = std::make_unique<RecordingToastNotifier>();
    }
    /// The window, then `picker` as the file dialogs (the shell installs a service of its own).
    void startWithPicker(FileDialogService& picker) {
        startWith();
        FileDialogService::setInstance(&picker);
    }
    void TearDown() override {
        FileDialogService::setInstance(nullptr);
        toasts.reset();
        ComposedSessionTest::TearDown();
    }
    void press(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    [[nodiscard]] bool socketUp() {
        return waitUntil(
            [&] {
                return shell->session().services().syncSocket().status() ==
                       SocketStatus::socketStatusConnected;
            },
            15000);
    }
    /// Whether a toast of `text` was shown (any kind).
    [[nodiscard]] bool toasted(const QString& text) const {
        for (const QString& call : toasts->calls) {
            if (call.section(u'|', 1, 1) == text) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] bool waitToast(const QString& text) {
        return waitUntil([&] { return toasted(text); }, 15000);
    }
    template <class Page>
    Page* shownPage(const char* name) {
        Page* page = nullptr;
        waitUntil(
            [&] {
                page = shell->homeWindow()->findChild<Page*>(QString::fromLatin1(name));
                return page && page->isVisible();
            },
            15000);
        return page && page->isVisible() ? page : nullptr;
    }

    /// The settings list, opened from the rail.
    settings::ui::SettingListView* settingsList() {
        press(shell->mainPage()->rail()->settingsIcon());
        auto* page = shownPage<settings::ui::SettingPage>("settingPage");
        settings::ui::SettingListView* list = nullptr;
        waitUntil(
            [&] {
                list = page ? page->list() : nullptr;
                return list && list->isVisible();
            },
            15000);
        return list;
    }
    /// The page a settings row opens, once shown; nullptr when the row is missing.
    template <class Page>
    Page* openRow(const QString& label, const char* pageName) {
        settings::ui::SettingListView* list = settingsList();
        if (!list || !list->row(label)) {
            return nullptr;
        }
        press(list->row(label));
        return shownPage<Page>(pageName);
    }

    std::unique_ptr<RecordingToastNotifier> toasts;
};

}  // namespace vorlen::test
