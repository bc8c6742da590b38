// A gallery of the shared controls, saved as pictures for review (under Xvfb in CI).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QVBoxLayout>

#include "controls/read_only_text.h"
#include "controls/set_note_skin_services.h"
#include "controls/skin_background.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/build_text.h"
#include "controls/ui/check_controls.h"
#include "controls/ui/drop_menu_widget.h"
#include "controls/ui/expand_dropdown_button.h"
#include "controls/ui/file_exist_dialog.h"
#include "controls/ui/password_input_widget.h"
#include "controls/ui/skin_background_painter.h"
#include "controls/ui/tooltips.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/local_service.h"
#include "platform/secret_protector.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::controls;

namespace {

/// A picture of the widget: something must be drawn on it. Saved for review when
/// $VORLEN_SCREENSHOT_DIR names a folder.
void save(QWidget* w, const QString& name) {
    // Grabbing renders the widget with its child widgets but not separate windows, which is why
    // each dialog below is saved by a call of its own.
    const QImage image = w->grab().toImage();
    // An ASSERT in a helper returns from the helper only, so after a null image the calling test
    // still goes on to its next picture.
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_FALSE(test::shots::isBlank(image)) << name.toStdString() << " is blank";
    EXPECT_TRUE(test::shots::saveForReview(image, name + QStringLiteral(".png"))) << name.toStdString();
}

// Labels hold Chinese text and are read as UTF-8, while the values used here are plain ASCII. The
// other fields of the item keep their defaults.
OperateItem op(const char* label, const char* value) {
    OperateItem i;
    i.label = QString::fromUtf8(label);
    i.value = QString::fromLatin1(value);
    return i;
}

/// A note's text over its skin, painted as the note card paints it (under its rounded clip).
class SkinnedNote final : public QWidget {
public:
    // The card becomes the parent of the text widget and deletes it with itself. The picture cache
    // is only pointed to, so it must outlive the card.
    SkinnedNote(SkinBackground background, SkinPictureCache* pictures, QWidget* text)
        : _background(std::move(background)), _pictures(pictures), _text(text) {
        text->setParent(this);
    }

protected:
    // Paints the background alone. Qt paints child widgets after their parent, so the text lands
    // on top without a call here. The clip has to be set before the background is painted, or the
    // corners would come out square.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        paintSkinBackground(p, QRectF(rect()), _background, _pictures);
    }
    // The text covers the whole card. No layout manages it, so without this it would not follow
    // the card's size.
    void resizeEvent(QResizeEvent*) override { _text->setGeometry(rect()); }

private:
    SkinBackground _background;
    SkinPictureCache* _pictures;
    QWidget* _text;
};

}  // namespace

TEST(ControlsGallery, SavesScreenshotsOfTheControls) {
    vorlen::test::TempHome home;
    local::LocalService service;
    // Port 0 asks for a free port and a result of 0 means failure. The base URL is read only after
    // this, once the service has an address.
    ASSERT_NE(service.listen(0), 0);
    DioManager client(service.baseUrl() + QStringLiteral("/"));
    KeyValueStore kv(home.filePath("kv.json"), nullptr);
    ASSERT_TRUE(kv.open());
    SetNoteSkinServices skins(kv, service.baseUrl(), &client);
    SkinPictureCache pictures(&client);
    editor::CachedNoteDocuments documents;
    ReadOnlySelectionCoordinator selection;

    // Declared after the services, the picture cache, the documents and the selection coordinator,
    // so it is destroyed before them. The widgets inside point to some of these and must not
    // outlive them.
    QWidget window;
    window.resize(900, 640);
    // Installed on the window, so the widgets created without a parent below become the window's
    // children when they are added to a layout inside it, and are deleted with it.
    auto* column = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout();
    column->addLayout(row);
    // The switch and the checkbox appear once on and once off, so that one picture shows both
    // states.
    auto* sw = new InternalSliderSwitch(true, {});
    auto* swOff = new InternalSliderSwitch(false, {});
    auto* box = new CustomCheckbox({});
    box->setChecked(true);
    auto* boxOff = new CustomCheckbox({});
    row->addWidget(sw);
    row->addWidget(swOff);
    row->addWidget(box);
    row->addWidget(boxOff);
    auto* password = new PasswordInputWidget({});
    password->setFixedSize(220, 40);
    row->addWidget(password);
    auto* tipTarget = new QLabel("提示");
    row->addWidget(tipTarget);
    auto* menuFace = new QLabel(QStringLiteral("···"));
    menuFace->setFixedSize(24, 24);
    row->addWidget(menuFace);
    row->addStretch(1);

    auto* cards = new QHBoxLayout();
    column->addLayout(cards);
    // Pictures first, so the skinned cards show them.
    for (const char* file : {"dot_list.png", "cloud.png"}) {
        (void)pictures.picture(service.baseUrl() + "/app/skin/" + file);
    }
    // Asks again for the same address until the picture is there. The wait also lets the event
    // loop run, which the network reply needs.
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return !pictures.picture(service.baseUrl() + "/app/skin/cloud.png").isNull(); }));
    ContentItem text;
    text.insert = QStringLiteral("一条有皮肤的笔记\n第二行文字\n");
    // Skin 4 is drawn both light and dark, skins 5 and 7 only light. The text is the same on every
    // card, so the cards differ only by their skin.
    for (const auto& [skin, dark] :
         QList<QPair<QString, bool>>{{"4", false}, {"4", true}, {"5", false}, {"7", false}}) {
        const SkinBackground background = skin_background::resolve(skins, skin, 1, dark);
        auto* note = new BuildText(documents, selection);
        // The first value differs for each card: g4l, g4d, g5l and g7l. The cards share one
        // documents object and one selection coordinator, so they should not carry the same one.
        note->setContent(ContentList{text}, {"g" + skin + (dark ? "d" : "l"), "", 1});
        const NoteSkinScope& scope = background.scope;
        note->setSkin({scope.hasSkin, scope.baseColor, scope.accentColor});
        auto* card = new SkinnedNote(background, &pictures, note);
        card->setFixedSize(200, 160);
        cards->addWidget(card);
    }
    cards->addStretch(1);
    column->addStretch(1);
    window.show();
    // The tooltip and the menu are placed from widget positions, which are only right once the
    // window is shown and its layouts have run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ExtendedToolTip* tip = selfTooltip(tipTarget, QStringLiteral("这是提示"), ExtendedTooltipPosition::right);
    // Sent straight to the label, so the tooltip does not depend on where the real pointer is. The
    // tooltip must be up by the time the call returns, as the check follows without a wait.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(tipTarget, &enter);
    ASSERT_TRUE(tip->isShown());
    save(&window, "controls_gallery");

    (void)showDropMenu(
        &window, QRect(menuFace->mapTo(&window, QPoint(0, 0)), menuFace->size()),
        {OperateGroup{QStringLiteral("AI功能"),
                      {op("总结", "s"), op("提炼要点", "p")},
                      OperateGroupLayout::horizontal},
         OperateGroup{QString(), {op("复制", "copy"), op("删除", "delete")}, OperateGroupLayout::vertical}},
        {}, noteInformationEntry("工作", 12, "2024-01-01 10:00", "2024-01-02 11:00", true), {});
    auto* menu = window.findChild<PopupMenuOverlay*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] {  // past the opening fade
            // No opacity effect counts as finished, as does an opacity of 1. At 0.4, for example,
            // the wait goes on, since a picture taken then would show a half-transparent menu.
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(menu->surface()->graphicsEffect());
            return !fade || fade->opacity() >= 1.0;
        },
        15000));
    save(&window, "controls_drop_menu");
    // Addressed to the overlay itself, so it works whichever widget has the focus.
    QTest::keyClick(window.findChild<PopupMenuOverlay*>(), Qt::Key_Escape);

    // Both callbacks are empty because only the look matters here, and reject closes the dialog
    // after the picture.
    auto* affirm = new AffirmDialogWidget(&window, QStringLiteral("删除笔记"),
                                          QStringLiteral("删除后无法恢复，确定删除吗？"),
                                          QStringLiteral("确定删除"), {}, {});
    affirm->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(affirm));
    save(affirm, "controls_affirm_dialog");
    affirm->reject();

    auto* exists = new FileExistDialog(&window, QStringLiteral("a.png"));
    exists->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(exists));
    save(exists, "controls_file_exists_dialog");
    exists->reject();
    // The closed dialogs' queued steps and deferred deletes run before the window goes.
    QCoreApplication::processEvents();
    // A plain processEvents does not deliver deferred deletes requested outside a running event
    // loop, so they are asked for by type. The null receiver means those of every object. It comes
    // second because the queued steps may themselves request a delete.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
