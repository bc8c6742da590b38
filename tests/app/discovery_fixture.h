#pragma once
// The composed window with the discovery page installed, its features reached from the rail.
#include <QPushButton>
#include <QTest>

#include "app/discovery_page_wiring.h"
#include "discovery/book_helpers.h"
#include "discovery/discovery_page_controller.h"
#include "discovery/ui/discovery_page.h"
#include "notes_page_fixture.h"
#include "shell/ui/navigation_rail.h"

namespace {

class DiscoveryWindowTest : public NotesPageWiringTest {
protected:
    void TearDown() override {
        NotesPageWiringTest::TearDown();
        discovery::BookHelpers::forgetCachedBookCovers();
    }
    /// As the program does; with `media`, the window's pictures (covers and symbols from the
    /// storage or the web) load through its image source.
    void startWithDiscovery(NotesPageMedia* media = nullptr) {
        start([this, media](AppShell& s) {
            NotesPageExtras extras = media ? media->extras(s) : NotesPageExtras{};
            discovery = &installDiscoveryPage(s, extras, {extras.editorImages});
            return extras;
        });
    }
    /// Presses the rail's "发现" and the menu item of `feature`.
    discovery::ui::DiscoveryPage* openFeature(discovery::DiscoveryFeature feature) {
        QWidget* entry = shell->mainPage()->rail()->entries().at(1);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        auto* page = shell->homeWindow()->findChild<discovery::ui::DiscoveryPage*>("discoveryPage");
        if (page) {
            QTest::mouseClick(page->menuItem(static_cast<int>(feature)), Qt::LeftButton);
        }
        return page;
    }

    DiscoveryServices* discovery = nullptr;
};

}  // namespace
