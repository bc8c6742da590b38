// The shared controls as the running notes page uses them, pressed in the composed window: the
// cards' more menu (the shared drop menu under a painted face), the composer's emoji panel and
// the hover bubbles of the page's buttons.
#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "controls/ui/emoji_stack_widget.h"
#include "controls/ui/tooltips.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/theme.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/search/ui/list_sub_menu_view.h"

namespace {

class SharedControlsTest : public NotesPageWiringTest {
protected:
    /// The more button of the first card, in the window's coordinates of the list's viewport.
    QRect moreFace() const {
        notes::ui::NoteListView* list = parts().page->list();
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        return layout ? layout->more.translated(list->cardRect(0).topLeft()) : QRect();
    }
    /// How many pixels of the face are drawn close to `colour`.
    int facePixels(const QColor& colour) const {
        notes::ui::NoteListView* list = parts().page->list();
        const QImage shot = list->viewport()->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QRect face = moreFace();
        int n = 0;
        for (int y = int(face.top() * ratio); y <= int(face.bottom() * ratio); ++y) {
            for (int x = int(face.left() * ratio); x <= int(face.right() * ratio); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <
                    40) {
                    ++n;
                }
            }
        }
        return n;
    }
    size_t collects() const { return service->requestsTo("/v1/block/update-collect").size(); }
    bool collected() const {
        for (const auto& r : service->requestsTo("/v1/block/update-collect")) {
            if (QJsonDocument::fromJson(r.body).object().value("is_collect") == 1) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(SharedControlsTest, ThePagesButtonsShowTheSharedHoverBubble) {
    signIn();
    start();
    auto* menu = parts().page->findChild<notes::ListSubMenuView*>("listSubMenu");
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_TRUE(menu && bar);
    struct Case {
        const char* name;
        QWidget* target;
        controls::CustomTooltip* tip;
        QString text;
    };
    const QList<Case> cases{
        {"sort", menu->sortButton(), menu->sortTip(), QStringLiteral("排序方式")},
        {"send", bar->sendButton(), bar->sendTip(), QStringLiteral("Enter")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.target && c.tip) << c.name;
        EXPECT_TRUE(c.target->toolTip().isEmpty()) << c.name << ": not the toolkit's tip";
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(c.target, &enter);
        ASSERT_NE(c.tip->tip(), nullptr) << c.name;
        EXPECT_EQ(c.tip->tip()->window(), shell->homeWindow()) << c.name << ": drawn in the window";
        EXPECT_EQ(c.tip->tip()->findChild<QLabel*>()->text(), c.text) << c.name;
        const QPoint target = c.target->mapTo(c.target->window(), QPoint(0, 0));
        EXPECT_EQ(c.tip->tip()->pos(), target - QPoint(80, c.target->height() + 25)) << c.name;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(c.target, &leave);
        EXPECT_EQ(c.tip->tip(), nullptr) << c.name;
    }
}

}  // namespace
