// The import page's pictures, the settings' version badge, the update dialog's drag and the splash
// route in the composed window against the local service.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "local_service/routes/sys_version_state.h"
#include "notes_page_fixture.h"
#include "settings/ui/import_page.h"
#include "settings/ui/setting_cards.h"
#include "settings/ui/setting_page.h"
#include "settings_page_fixture.h"
#include "shell/ui/about_page.h"
#include "shell/ui/update_dialogs.h"
#include "shell/version_check.h"

namespace {

using vorlen::settings::ui::ImportPage;

class SettingsPicturesTest : public vorlen::test::SettingsWindowTest {
protected:
    static bool drawn(const QPixmap& picture) {
        if (picture.isNull()) {
            return false;
        }
        const QImage image = picture.toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() > 0) {
                    return true;
                }
            }
        }
        return false;
    }
    template <class T>
    static T* shownTop(const QString& name) {
        T* found = nullptr;
        vorlen::test::waitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->objectName() == name && w->isVisible()) {
                        found = qobject_cast<T*>(w);
                    }
                }
                return found != nullptr;
            },
            15000);
        return found;
    }
};

}  // namespace

// The page shows all four logos; the flomo dialog both step pictures, and a tap on one opens it
// large over the window (a tap outside closes it); the drop zone's two ways stand out.
TEST_F(SettingsPicturesTest, TheImportPicturesAndLogosAreDrawnAndAStepPictureOpensLarge) {
    startWith();
    auto* page = openRow<ImportPage>(QStringLiteral("导入笔记"), "importPage");
    ASSERT_NE(page, nullptr);
    const QList<QLabel*> logos = page->findChildren<QLabel*>(QStringLiteral("importLogo"));
    ASSERT_EQ(logos.size(), 4);
    for (QLabel* logo : logos) {
        EXPECT_TRUE(drawn(logo->pixmap())) << "a blank logo";
    }
    press(page->sourceChip(QStringLiteral("flomo")));
    auto* frame = shownTop<QDialog>(QStringLiteral("importDialogFrame"));
    ASSERT_NE(frame, nullptr);
    auto* dialog = frame->findChild<vorlen::settings::ui::ImportDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->stepPictures().size(), 2);
    for (QLabel* picture : dialog->stepPictures()) {
        EXPECT_TRUE(drawn(picture->pixmap())) << "a blank step picture";
    }
    auto* prompt = dialog->findChild<QLabel*>(QStringLiteral("importDropPrompt"));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->textFormat(), Qt::RichText);
    EXPECT_TRUE(prompt->text().contains(QStringLiteral(">拖拽上传</span>")));
    EXPECT_TRUE(prompt->text().contains(QStringLiteral(">点击选择文件</span>")));

    QTest::mouseClick(dialog->stepPictures().first(), Qt::LeftButton);
    auto* big = shownTop<QDialog>(QStringLiteral("showBigImageFrame"));
    ASSERT_NE(big, nullptr);
    auto* image = big->findChild<QLabel*>(QStringLiteral("bigImage"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(drawn(image->pixmap()));
    EXPECT_GT(image->width(), dialog->stepPictures().first()->width()) << "larger than in the dialog";
    // In the picture's own proportion, inside the window with room to tap beside it.
    const QSize own =
        vorlen::SvgAssets::naturalSize(dialog->stepPictures().first()->property("asset").toString());
    ASSERT_FALSE(own.isEmpty());
    const QSize drawnSize = image->pixmap().deviceIndependentSize().toSize();
    EXPECT_NEAR(double(drawnSize.width()) / drawnSize.height(), double(own.width()) / own.height(), 0.02);
    const QRect onWindow(image->mapTo(big, QPoint(0, 0)), image->size());
    EXPECT_TRUE(big->rect().adjusted(40, 40, -40, -40).contains(onWindow))
        << onWindow.x() << "," << onWindow.y() << " " << onWindow.width() << "x" << onWindow.height();
    QPointer<QDialog> bigPtr(big);
    QTest::mouseClick(big, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return bigPtr.isNull() || !bigPtr->isVisible(); }, 15000));
    EXPECT_TRUE(frame->isVisible()) << "the import dialog stays";
}

// The big picture's size: its own when the window holds it, else as large as the window holds in
// its own proportion; a picture no larger than its view in the dialog is drawn as large too.
TEST(ShowBigImageSize, OwnSizeOrTheWindowsRoomInItsOwnProportion) {
    using vorlen::settings::ui::ShowBigImage;
    struct Case {
        const char* name;
        QSize own;
        QSize room;
        QSize shown;
    };
    const Case cases[] = {
        {"held by the window: its own size", {600, 300}, {1000, 700}, {600, 300}},
        {"wider than the window", {1600, 800}, {1000, 700}, {1000, 500}},
        {"taller than the window", {400, 1400}, {1000, 700}, {200, 700}},
        {"a small icon: as large as the room, square", {16, 16}, {1000, 700}, {700, 700}},
        {"a small wide picture keeps its proportion", {120, 60}, {1000, 700}, {1000, 500}},
        {"unknown size: the step's square", {}, {}, {200, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowBigImage::shownSize(c.own, c.room), c.shown) << c.name;
    }
}

// A newer version announced: the badge shows before the version, and its tap asks again.
TEST_F(SettingsPicturesTest, ANewerVersionShowsTheVersionBadgeWhoseTapChecksAgain) {
    auto& announced = service->state<vorlen::local::SysVersionState>().version;
    announced.insert("latest_version", "99.0.0");
    announced.insert("download_url", service->baseUrl() + "/download/Vorlen.exe");
    startWith();
    vorlen::settings::ui::SettingListView* list = settingsList();
    ASSERT_NE(list, nullptr);
    // The row's own check finds the newer version (and offers it in the update dialog).
    press(list->row(QStringLiteral("版本号")));
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return shell->versions() && shell->versions()->hasNewVersion(); }, 15000));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* update = qobject_cast<vorlen::UpdateVersionDialog*>(w)) {
            update->close();
        }
    }
    auto* badge = list->findChild<QWidget*>(QStringLiteral("settingVersionBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->size(), QSize(20, 20));
    const QImage shown = badge->grab().toImage();
    const QColor green = vorlen::Theme::current().colors.brandGreen;
    bool greenDrawn = false;
    for (int y = 0; y < shown.height() && !greenDrawn; ++y) {
        for (int x = 0; x < shown.width() && !greenDrawn; ++x) {
            const QColor c = shown.pixelColor(x, y);
            greenDrawn = std::abs(c.red() - green.red()) < 8 && std::abs(c.green() - green.green()) < 8 &&
                         std::abs(c.blue() - green.blue()) < 8;
        }
    }
    EXPECT_TRUE(greenDrawn) << "the badge is drawn";
    const std::size_t asked = service->requestsTo("/v1/sys/version").size();
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return service->requestsTo("/v1/sys/version").size() > asked; },
                                        15000));
}

// With nothing newer the badge takes its place but draws nothing.
TEST_F(SettingsPicturesTest, WithoutANewerVersionTheBadgeDrawsNothing) {
    startWith();
    vorlen::settings::ui::SettingListView* list = settingsList();
    ASSERT_NE(list, nullptr);
    auto* badge = list->findChild<QWidget*>(QStringLiteral("settingVersionBadge"));
    ASSERT_NE(badge, nullptr);
    QImage shown(badge->size(), QImage::Format_ARGB32);
    shown.fill(Qt::transparent);
    badge->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    bool any = false;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            any = any || shown.pixelColor(x, y).alpha() > 0;
        }
    }
    EXPECT_FALSE(any);
}

// A drag that starts on the update dialog's card (not on a button) moves the window under it.
TEST_F(SettingsPicturesTest, DraggingTheUpdateDialogMovesTheWindow) {
    startWith();
    QWidget* home = shell->homeWindow();
    home->move(100, 100);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return home->pos() == QPoint(100, 100); }, 15000));
    auto* dialog = new vorlen::UpdateVersionDialog(home, *shell->versions(), {}, {});
    QPointer<vorlen::UpdateVersionDialog> dialogPtr(dialog);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const QPoint start = dialog->card()->geometry().topLeft() + QPoint(200, 200);
    ASSERT_EQ(qobject_cast<QPushButton*>(dialog->childAt(start)), nullptr)
        << "the drag starts off the buttons";
    QTest::mousePress(dialog, Qt::LeftButton, {}, start);
    QMouseEvent moving(QEvent::MouseMove, QPointF(start + QPoint(60, 40)),
                       QPointF(dialog->mapToGlobal(start + QPoint(60, 40))), Qt::NoButton, Qt::LeftButton,
                       {});
    QApplication::sendEvent(dialog, &moving);
    QTest::mouseRelease(dialog, Qt::LeftButton, {}, start + QPoint(60, 40));
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return home->pos() == QPoint(160, 140); }, 15000))
        << home->pos().x() << "," << home->pos().y();
    EXPECT_TRUE(dialogPtr && dialogPtr->isVisible()) << "a drag is no tap: the dialog stays";
    if (dialogPtr) {
        dialogPtr->close();
    }
}

// "/splash" shows the static splash page in place of the home window.
TEST_F(SettingsPicturesTest, TheSplashRouteShowsTheSplashPage) {
    startWith();
    shell->replaceAll(QStringLiteral("/splash"));
    ASSERT_NE(shell->splashPage(), nullptr);
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return shell->splashPage()->isVisible(); }, 15000));
    EXPECT_NE(qobject_cast<vorlen::SplashPage*>(shell->splashPage()), nullptr);
    EXPECT_FALSE(shell->homeWindow()->isVisible());
}
