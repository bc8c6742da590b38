// Sharing in the composed window against the local service: the card's "分享" opens the share
// picture dialog, whose buttons copy the link with the invitation, open the link dialog of an
// audio note, copy the picture and save it into the chosen folder.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/served_notes_page_fixture.h"
#include "controls/ui/check_controls.h"
#include "controls/ui/file_exist_dialog.h"
#include "controls/ui/tooltips.h"
#include "foundation/debounce.h"
#include "foundation/key_value_store.h"
#include "foundation/sp_storage.h"
#include "local_service/routes/parse_state.h"
#include "sharing/share_template_option.h"
#include "sharing/ui/share_card.h"
#include "sharing/ui/share_helper.h"
#include "sharing/ui/share_link_widget.h"
#include "sharing/ui/share_page.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;

namespace {

bool toasted(const test::RecordingToastNotifier& toasts, const QString& text) {
    return std::any_of(toasts.calls.begin(), toasts.calls.end(),
                       [&](const QString& c) { return c.contains(text); });
}

const QString kInvitation = QStringLiteral("】给你分享了一条Vorlen笔记，点击链接就能查看哦～");

}  // namespace

class SharingTest : public ServedNotesPageTest {
protected:
    /// Clicks the card's "分享" and gives the dialog's page once it shows.
    sharing::SharePage* openShare(int row = 0) {
        QTest::mouseClick(parts().page->list()->viewport(), Qt::LeftButton, {},
                          headerAction(notes::cards::HeaderActionId::share, row));
        return shown<sharing::SharePage>();
    }
    /// The shown widget of that kind, now.
    template <class T>
    static T* visible() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* self = qobject_cast<T*>(top); self && self->isVisible()) {
                return self;
            }
            for (T* w : top->findChildren<T*>()) {
                if (w->isVisible()) {
                    return w;
                }
            }
        }
        return nullptr;
    }
    /// The widget of that kind once it shows.
    template <class T>
    static T* shown() {
        T* found = nullptr;
        test::waitUntil([&] { return (found = visible<T>()) != nullptr; }, 15000);
        return found;
    }
    /// Clicks `button` once its click guard `key` has let go of the click before.
    static void clickFree(QAbstractButton* button, const QString& key) {
        EXPECT_TRUE(test::waitUntil([&] { return !Debouncer::instance().isTaken(key); }, 15000));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    local::ParseState& parse() { return service->state<local::ParseState>(); }
};

// A text note's link is copied with the invitation at once; without a link the user hears so.
TEST_F(SharingTest, TheLinkButtonOfATextNoteCopiesTheInvitationOrSaysItFailed) {
    ASSERT_TRUE(startOver({servedNote("n1", "第一条", 1720000000)}));
    test::RecordingToastNotifier toasts;
    sharing::SharePage* page = openShare();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->linkButton()->text(), "复制分享链接");
    struct Case {
        int code;
        const char* toast;
        bool copied;
    };
    for (const Case& c : {Case{200, "分享链接已复制", true}, Case{500, "复制分享链接失败", false}}) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        parse().shareLinkCode = c.code;
        const qsizetype asked = parse().shareLinkBodies.size();
        clickFree(page->linkButton(), "shareLinkClick");
        ASSERT_TRUE(test::waitUntil([&] { return toasted(toasts, QString::fromUtf8(c.toast)); }, 15000))
            << c.code;
        ASSERT_EQ(parse().shareLinkBodies.size(), asked + 1);
        EXPECT_EQ(parse().shareLinkBodies.last(),
                  (QJsonObject{{"unique_id", "n1"}, {"is_allow_save", 1}, {"is_share_show_audio", 0}}));
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  c.copied
                      ? QStringLiteral("【Vorlen_小明") + kInvitation + "https://share.example.com/s/n1-1"
                      : QStringLiteral("before"))
            << c.code;
    }
}

// An audio note shares through the link dialog: one at a time, the link asked for at once and
// again with the three keys when a switch changes; the audio switch is remembered per note.
TEST_F(SharingTest, AnAudioNoteOpensOneLinkDialogWhoseSwitchesAskForANewLink) {
    PulledItem voice = servedNote("v1", "录音", 1720000000);
    voice.set_type(3);
    ASSERT_TRUE(startOver({voice}));
    sharing::SharePage* page = openShare();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->linkButton()->text(), "分享链接");
    clickFree(page->linkButton(), "shareLinkClick");
    auto* dialog = shown<sharing::ShareLinkWidget>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(sharing::showShareLinkDialog(shell->homeWindow(), ContentBean{}, {}), nullptr)
        << "a second dialog is never opened";
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->linkLabel()->text().isEmpty(); }, 15000));
    EXPECT_FALSE(dialog->saveRow()->isVisible()) << "the server's configuration offers no save row";
    EXPECT_TRUE(dialog->audioRow()->isVisible());
    ASSERT_EQ(parse().shareLinkBodies.size(), 1);
    EXPECT_EQ(parse().shareLinkBodies.first(),
              (QJsonObject{{"unique_id", "v1"}, {"is_allow_save", 1}, {"is_share_show_audio", 0}}));

    service->setBehaviour("/v1/block/generate-share-link-v2", local::Behaviour{.delayMs = 300, .times = 1});
    QTest::mouseClick(dialog->audioSwitch(), Qt::LeftButton);
    EXPECT_TRUE(dialog->linkLabel()->text().isEmpty()) << "the old link goes while the new one is made";
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->linkLabel()->text().isEmpty(); }, 15000));
    EXPECT_EQ(parse().shareLinkBodies.last(),
              (QJsonObject{{"unique_id", "v1"}, {"is_allow_save", 1}, {"is_share_show_audio", 1}}));
    KeyValueStore& store = shell->session().services().keyValueStore();
    EXPECT_TRUE(sp_storage::get(store, SPStorage::isShareShowAudio, false, "v1").toBool()) << "for this note";
    EXPECT_FALSE(sp_storage::get(store, SPStorage::isShareShowAudio, false, "v2").toBool());
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("【Vorlen_小明") + kInvitation + "https://share.example.com/s/v1-2");
}

// The picture is 375 wide drawn at ratio 3; the footer waits for the content check, and a check
// that finds something keeps it away.
TEST_F(SharingTest, ThePictureIs1125PixelsWideAndShowsTheFooterOnlyWhenTheCheckAllowsIt) {
    ASSERT_TRUE(startOver({servedNote("n1", "第一条", 1720000000), servedNote("n2", "第二条", 1720000100)}));
    struct Case {
        const char* uid;
        const char* message;
        bool footer;
    };
    for (const Case& c : {Case{"n1", "", true}, Case{"n2", "含有敏感内容", false}}) {
        parse().sensitiveMessage = QString::fromUtf8(c.message);
        const int row = int(listed().indexOf(QString::fromLatin1(c.uid)));
        sharing::SharePage* page = openShare(row);
        ASSERT_NE(page, nullptr) << c.uid;
        ASSERT_TRUE(test::waitUntil([&] { return parse().sensitiveIds.contains(QString::fromLatin1(c.uid)); },
                                    15000));
        test::waitUntil([&] { return page->card()->footer()->isVisible() == c.footer; }, 15000);
        ASSERT_TRUE(test::settleWithService(*service));
        EXPECT_EQ(page->card()->footer()->isVisible(), c.footer) << c.uid;
        const auto bytes = [&] {
            std::optional<QByteArray> out;
            bool done = false;
            [](QWidget* card, std::optional<QByteArray>& out, bool& done) -> QCoro::Task<> {
                out = co_await sharing::ShareHelper::captureUint8List(card);
                done = true;
            }(page->card(), out, done);
            test::waitUntil([&] { return done; }, 15000);
            return out;
        }();
        ASSERT_TRUE(bytes.has_value());
        const QImage picture = QImage::fromData(*bytes, "PNG");
        EXPECT_EQ(picture.width(), 1125);
        EXPECT_EQ(picture.height(), page->card()->height() * 3);
        QTest::mouseClick(page->findChild<QAbstractButton*>("sharePageClose"), Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return visible<sharing::SharePage>() == nullptr; }, 15000));
    }
}

// The first share selects template1 among the six built-in tiles in their order; a hidden header
// holds for the next dialog.
TEST_F(SharingTest, TheFirstShareSelectsTemplateOneAndAHiddenHeaderHoldsForTheNextDialog) {
    ASSERT_TRUE(startOver({servedNote("n1", "第一条", 1720000000)}));
    sharing::SharePage* page = openShare();
    ASSERT_NE(page, nullptr);
    QList<ShareTemplateEnum> order;
    for (const sharing::ShareTemplateOption& o : page->state().options().mid(0, 6)) {
        order << o.builtIn.value_or(ShareTemplateEnum::template1);
    }
    for (const sharing::ShareTemplateOption& o : page->state().options().mid(6)) {
        EXPECT_TRUE(o.isSkin()) << "the cached skins come after the built-in designs";
    }
    EXPECT_EQ(order, (QList<ShareTemplateEnum>{ShareTemplateEnum::template3, ShareTemplateEnum::template4,
                                               ShareTemplateEnum::template5, ShareTemplateEnum::template6,
                                               ShareTemplateEnum::template1, ShareTemplateEnum::template2}));
    EXPECT_EQ(page->state().selectedIndex(), 4);
    EXPECT_TRUE(page->picker()->tile(4)->isChecked());
    EXPECT_TRUE(page->card()->nameLabel()->isVisible());
    EXPECT_EQ(page->card()->nameLabel()->text(), "小明");
    // The toggle's hint is the shared bubble, on its left, not the toolkit's tip.
    EXPECT_TRUE(page->headerToggle()->toolTip().isEmpty());
    auto* hint = page->headerToggle()->findChild<controls::ExtendedToolTip*>();
    ASSERT_NE(hint, nullptr);
    QTest::mouseMove(page->headerToggle());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(page->headerToggle(), &enter);
    ASSERT_TRUE(test::waitUntil([&] { return hint->isShown(); }, 15000));
    EXPECT_EQ(hint->tip()->findChild<QLabel*>()->text(), "隐藏头像昵称");
    const QPoint toggleAt = page->headerToggle()->mapToGlobal(QPoint(0, 0));
    EXPECT_LE(hint->tip()->mapToGlobal(QPoint(hint->tip()->width(), 0)).x(), toggleAt.x() + 1)
        << "the hint ends at the toggle's left edge";
    QTest::mouseClick(page->picker()->tile(1), Qt::LeftButton);
    QTest::mouseClick(page->headerToggle(), Qt::LeftButton);
    EXPECT_FALSE(page->card()->nameLabel()->isVisible());
    EXPECT_TRUE(page->card()->timeLabel()->isVisible()) << "only the time stays";
    QTest::mouseClick(page->findChild<QAbstractButton*>("sharePageClose"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return visible<sharing::SharePage>() == nullptr; }, 15000));

    page = openShare();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->state().selectedIndex(), 1);
    EXPECT_FALSE(page->card()->nameLabel()->isVisible()) << "the header stays hidden";
}

// Copying puts PNG bytes on the clipboard. Saving writes into the chosen folder; a file of that
// second's name there is kept unless the user replaces it, and a failed write says so.
TEST_F(SharingTest, CopyPutsAPngOnTheClipboardAndSavingAsksBeforeReplacingAFile) {
    ASSERT_TRUE(startOver({servedNote("n1", "第一条", 1720000000)}));
    test::RecordingToastNotifier toasts;
    QTemporaryDir folder;
    ChosenFilesDialog dialogs;
    FileDialogService::setInstance(&dialogs);
    sharing::SharePage* page = openShare();
    ASSERT_NE(page, nullptr);

    QGuiApplication::clipboard()->clear();
    clickFree(page->copyButton(), "copyImageToClipboard");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            return data && data->hasFormat("image/png");
        },
        15000));
    EXPECT_EQ(QImage::fromData(QGuiApplication::clipboard()->mimeData()->data("image/png"), "PNG").width(),
              1125);
    EXPECT_TRUE(toasted(toasts, "复制成功"));

    enum class Answer { none, cancel, replace };
    struct Case {
        const char* name;
        bool fileThere;  // a file of the save's name lies in the folder already
        Answer answer;
        bool writable;
        const char* toast;  // "" for none
    };
    const Case cases[] = {
        {"new", false, Answer::none, true, "保存成功"},
        {"declined", true, Answer::cancel, true, ""},
        {"replaced", true, Answer::replace, true, "保存成功"},
        {"unwritable", false, Answer::none, false, "保存失败，请重试"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString dir = c.writable ? folder.path() : folder.filePath("missing/inner");
        dialogs.files = {dir};
        // The name is the second of the click: files of this second and the next stand ready.
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        for (qint64 s : {second, second + 1}) {
            if (c.fileThere) {
                QFile old(QDir(dir).filePath(QStringLiteral("%1_vorlen.png").arg(s)));
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("old");
            }
        }
        toasts.calls.clear();
        clickFree(page->saveButton(), "saveImageToLocal");
        if (c.answer != Answer::none) {
            auto* ask = shown<controls::FileExistDialog>();
            ASSERT_NE(ask, nullptr) << c.name;
            QTest::mouseClick(c.answer == Answer::cancel ? ask->cancelButton() : ask->replaceButton(),
                              Qt::LeftButton);
        }
        if (*c.toast) {
            EXPECT_TRUE(test::waitUntil([&] { return toasted(toasts, QString::fromUtf8(c.toast)); }, 15000))
                << c.name;
        } else {
            ASSERT_TRUE(
                test::waitUntil([&] { return visible<controls::FileExistDialog>() == nullptr; }, 15000));
            ASSERT_TRUE(test::settleWithService(*service));
            EXPECT_TRUE(toasts.calls.empty()) << c.name;
        }
        int pictures = 0;
        int old = 0;
        for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files)) {
            QFile file(f.filePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            old += bytes == "old" ? 1 : 0;
            pictures += QImage::fromData(bytes, "PNG").width() == 1125 ? 1 : 0;
        }
        EXPECT_EQ(pictures, *c.toast && c.writable ? 1 : 0)
            << c.name << ": the picture inside the chosen folder";
        EXPECT_EQ(old, c.fileThere ? (c.answer == Answer::replace ? 1 : 2) : 0) << c.name;
    }
}

// The picker's offset centres the chosen tile where the list allows.
TEST(TemplatePickerGeometry, TheChosenTileIsCentredWhereTheListAllows) {
    struct Case {
        int index, count, viewport, maxExtent, offset;
    };
    // Ten tiles: 16 + 10 * 76 + 9 * 8 + 16 = 864 wide; in a 500 wide viewport the extent is 364.
    for (const Case& c :
         {Case{0, 10, 500, 364, 0}, Case{4, 10, 500, 364, 4 * 84 + 16 - 212}, Case{9, 10, 500, 364, 364},
          Case{12, 10, 500, 364, 364}, Case{3, 0, 500, 364, 0}, Case{2, 10, 500, 0, 0}}) {
        EXPECT_EQ(sharing::TemplatePickerGeometry::offsetFor(c.index, c.count, c.viewport, c.maxExtent),
                  c.offset)
            << c.index << "/" << c.count;
    }
}

// Screenshots for review: the share dialog on a built-in template and on a skin, and the link
// dialog.
TEST_F(SharingTest, ScreenshotsOfTheShareDialogsOnATemplateAndASkin) {
    const QString dir = qEnvironmentVariable("VORLEN_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "VORLEN_SCREENSHOT_DIR not set";
    }
    PulledItem voice = servedNote("v1", "一段录音的文字", 1720000100);
    voice.set_type(3);
    ASSERT_TRUE(startOver({servedNote("n1", "分享成图片的一段文字", 1720000000), voice}));
    sharing::SharePage* page = openShare(int(listed().indexOf("n1")));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(page->window()->grab().save(QDir(dir).filePath("share_template.png")));
    const auto& options = page->state().options();
    for (int i = 0; i < options.size(); ++i) {
        if (options.at(i).isSkin()) {
            QTest::mouseClick(page->picker()->tile(i), Qt::LeftButton);
            EXPECT_TRUE(page->window()->grab().save(QDir(dir).filePath("share_skin.png")));
            break;
        }
    }
    QTest::mouseClick(page->findChild<QAbstractButton*>("sharePageClose"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return visible<sharing::SharePage>() == nullptr; }, 15000));
    page = openShare(int(listed().indexOf("v1")));
    ASSERT_NE(page, nullptr);
    clickFree(page->linkButton(), "shareLinkClick");
    auto* dialog = shown<sharing::ShareLinkWidget>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->linkLabel()->text().isEmpty(); }, 15000));
    EXPECT_TRUE(dialog->window()->grab().save(QDir(dir).filePath("share_link_dialog.png")));
}
