// Sharing in the composed window against the local service: the card's "分享" opens the share
// picture dialog, whose buttons copy the link with the invitation, open the link dialog of an
// audio note, copy the picture and save it into the chosen folder.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "app/notes_page_media.h"
#include "app/served_notes_page_fixture.h"
#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/note_image_grid.h"
#include "controls/media/ui/video_blocks.h"
#include "controls/ui/build_text.h"
#include "controls/ui/check_controls.h"
#include "controls/ui/file_exist_dialog.h"
#include "controls/ui/tooltips.h"
#include "foundation/debounce.h"
#include "foundation/event_names.h"
#include "foundation/key_value_store.h"
#include "foundation/sp_storage.h"
#include "foundation/theme.h"
#include "local_service/routes/parse_state.h"
#include "sharing/share_link_requests.h"
#include "sharing/share_template_option.h"
#include "sharing/ui/share_card.h"
#include "sharing/ui/share_helper.h"
#include "sharing/ui/share_link_widget.h"
#include "sharing/ui/share_page.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "voice/ui/voice_container_widget.h"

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

    // The window (reset in the tear-down) goes before the media and storage it was given.
    QTemporaryDir runtime;
    std::optional<ServedStorage> storage;
    std::unique_ptr<NotesPageMedia> media;

    /// The card drawn at ratio 3 and encoded, decoded again.
    static QImage capture(QWidget* card) {
        std::optional<QByteArray> out;
        bool done = false;
        [](QWidget* card, std::optional<QByteArray>& out, bool& done) -> QCoro::Task<> {
            auto capturing = sharing::ShareHelper::captureUint8List(card);
            out = co_await std::move(capturing);
            done = true;
        }(card, out, done);
        test::waitUntil([&] { return done; }, 15000);
        return out ? QImage::fromData(*out, "PNG") : QImage();
    }
    /// Signs in over `notes` with the storage's pictures signed and drawn as the program draws them,
    /// and starts the window: true once they are all listed.
    bool startWithPictures(const std::vector<PulledItem>& notes) {
        storage.emplace(*service);
        media = std::make_unique<NotesPageMedia>(
            NotesPageMedia::Deps{nullptr, [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"});
        for (const PulledItem& n : notes) {
            served().pullStore.push_back(n);
        }
        signIn();
        start([this](AppShell& s) { return media->extras(s); });
        return test::waitUntil([&] { return listed().size() == int(notes.size()); }, 15000);
    }
    /// The picture note as a note of text and pictures.
    PulledItem picturedNote() {
        PulledItem pictured = servedPictureNote(*service);
        pictured.set_type(30);  // text and pictures
        return pictured;
    }
    static void closeShare(sharing::SharePage* page) {
        QTest::mouseClick(page->findChild<QAbstractButton*>("sharePageClose"), Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return visible<sharing::SharePage>() == nullptr; }, 15000));
    }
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
        const QImage picture = capture(page->card());
        EXPECT_EQ(picture.width(), 1125);
        EXPECT_EQ(picture.height(), page->card()->height() * 3);
        QTest::mouseClick(page->findChild<QAbstractButton*>("sharePageClose"), Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return visible<sharing::SharePage>() == nullptr; }, 15000));
    }
}

// A check that has not answered after three seconds counts as a refusal: its late answer brings no
// footer.
TEST_F(SharingTest, AContentCheckAnsweredAfterThreeSecondsLeavesTheCardWithoutItsFooter) {
    ASSERT_TRUE(startOver({servedNote("n1", "第一条", 1720000000)}));
    ASSERT_TRUE(settled());
    service->setBehaviour("/v1/block/sensitive/n1", local::Behaviour{.delayMs = 60000, .times = 1});
    test::ScopedFakeClock clock;
    sharing::SharePage* page = openShare();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return parse().sensitiveIds.contains("n1"); }, 15000));
    QCoreApplication::processEvents();
    clock.clock.advance(sharing::ShareLinkRequests::kSensitiveTimeoutMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->state().contentChecked()) << "still waiting just before three seconds";
    clock.clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return page->state().contentChecked(); }, 15000));
    EXPECT_FALSE(page->state().footerAllowed());
    EXPECT_FALSE(page->card()->footer()->isVisible());
    const QImage picture = capture(page->card());
    EXPECT_EQ(picture.height(), page->card()->height() * 3) << "the picture has no footer either";
}

// The card shows a picture note's pictures under its text, drawn into the shared picture; a note
// whose link is still being collected shows its text alone.
TEST_F(SharingTest, TheCardDrawsTheNotesPicturesUnlessItsLinkIsStillBeingCollected) {
    PulledItem collecting = picturedNote();
    collecting.set_unique_id("collecting");
    collecting.set_update_time(1720000010);
    collecting.mutable_attachment(0)->set_file_id("scan2");
    collecting.set_share_parse_task_status(1);
    ASSERT_TRUE(startWithPictures({picturedNote(), collecting}));
    struct Case {
        const char* uid;
        bool pictures;
    };
    for (const Case& c : {Case{"pic", true}, Case{"collecting", false}}) {
        sharing::SharePage* page = openShare(int(listed().indexOf(QString::fromLatin1(c.uid))));
        ASSERT_NE(page, nullptr) << c.uid;
        sharing::ShareCard* card = page->card();
        EXPECT_TRUE(card->body()->isVisible()) << c.uid << ": the text stays";
        if (!c.pictures) {
            EXPECT_EQ(card->pictures(), nullptr) << c.uid;
            closeShare(page);
            continue;
        }
        ASSERT_NE(card->pictures(), nullptr);
        ASSERT_EQ(card->pictures()->thumbnails().size(), 1);
        controls::MediaImageWidget* thumb = card->pictures()->thumbnails().first();
        ASSERT_TRUE(test::waitUntil(
            [&] { return thumb->state() == controls::MediaImageWidget::State::loaded; }, 15000));
        // The picture is narrower than the column: drawn at its own size, under the text.
        ASSERT_TRUE(test::waitUntil([&] { return thumb->size() == QSize(200, 150); }, 15000));
        const QPoint centre = thumb->mapTo(card, thumb->rect().center());
        EXPECT_GT(centre.y(), card->body()->mapTo(card, QPoint(0, card->body()->height())).y());
        EXPECT_LE(card->pictures()->mapTo(card, QPoint(0, card->pictures()->height())).y(),
                  card->footer()->isVisible() ? card->footer()->y() : card->height());
        const QImage picture = capture(card);
        EXPECT_EQ(picture.height(), card->height() * 3);
        EXPECT_EQ(picture.pixelColor(centre * 3), QColor(Qt::darkGreen)) << "the note's picture is drawn";
        closeShare(page);
    }
}

// Each media type brings its own body onto the picture, under the text where it has one: a voice
// note its transcript and play bar, a video its block, a file its name, a place its map.
TEST_F(SharingTest, TheCardsBodyFollowsTheNotesTypeForVoiceVideoFileAndPlace) {
    const auto attached = [](const char* uid, int type, const char* text, const char* name, qint64 duration,
                             qint64 time) {
        PulledItem n = servedNote(QString::fromLatin1(uid), QString::fromUtf8(text), time);
        n.set_type(type);
        auto* a = n.add_attachment();
        a->set_file_id(std::string(uid) + "_f");
        a->set_name(name);
        a->set_path(std::string("test/7/file/") + name);
        a->set_size(4096);
        a->set_duration(duration);
        return n;
    };
    PulledItem place = servedNote("place", "北京市海淀区", 1720000040);
    place.set_type(6);
    ASSERT_TRUE(startWithPictures({attached("voice", 3, "明天上午十点开会", "v.mp3", 10, 1720000010),
                                   attached("video", 4, "", "clip.mp4", 20, 1720000020),
                                   attached("file", 5, "", "季度报告.pdf", 0, 1720000030), place}));
    struct Case {
        const char* uid;
        bool text;
        const char* block;
    } cases[] = {{"voice", true, "shareCardVoice"},
                 {"video", false, nullptr},
                 {"file", false, "shareCardFile"},
                 {"place", true, "shareCardPlace"}};
    for (const Case& c : cases) {
        sharing::SharePage* page = openShare(int(listed().indexOf(QString::fromLatin1(c.uid))));
        ASSERT_NE(page, nullptr) << c.uid;
        sharing::ShareCard* card = page->card();
        EXPECT_EQ(card->body()->isVisible(), c.text) << c.uid;
        EXPECT_EQ(card->video() != nullptr, QLatin1String(c.uid) == QLatin1String("video")) << c.uid;
        EXPECT_EQ(card->voice() != nullptr, QLatin1String(c.uid) == QLatin1String("voice")) << c.uid;
        QWidget* block = c.block ? card->findChild<QWidget*>(QString::fromLatin1(c.block))
                                 : static_cast<QWidget*>(card->video());
        ASSERT_NE(block, nullptr) << c.uid;
        EXPECT_TRUE(block->isVisible()) << c.uid;
        if (c.text) {
            EXPECT_GE(block->y(), card->body()->y() + card->body()->height()) << c.uid << ": under the text";
        }
        EXPECT_LE(block->x() + block->width(), sharing::ShareCard::kWidth) << c.uid << ": inside the picture";
        if (card->voice()) {
            EXPECT_NEAR(card->voice()->widthFactor(), 0.375, 0.005);
            EXPECT_EQ(card->voice()->timeText(), "00:10");
            const int shortHeight = card->height();
            // The toggle hides the transcript on the picture too.
            QWidget* toggle = card->voice()->button("voiceToggleText");
            ASSERT_NE(toggle, nullptr);
            QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
            EXPECT_FALSE(card->body()->isVisible());
            EXPECT_LT(card->height(), shortHeight);
        }
        const QImage picture = capture(card);
        EXPECT_EQ(picture.width(), 1125) << c.uid;
        closeShare(page);
    }
}

// The header's avatar shows the failure picture when it cannot be loaded and is signed and loaded
// again on a tap; a changed profile brings its new avatar into the open card.
TEST_F(SharingTest, TheHeadersAvatarRetriesOnATapAndFollowsAProfileChange) {
    storage.emplace(*service);
    const auto withAvatar = [&](const QString& key) {
        users->saveUserInfo(
            UserInfo::fromJson(
                QJsonObject{
                    {"user_id", "u1"}, {"id", 12}, {"username", "小明"}, {"avatar", key}, {"token", "tok"}})
                .value());
    };
    ASSERT_TRUE(startOver({servedNote("n1", "第一条", 1720000000)}));
    withAvatar("test/7/avatar/a.png");
    sharing::SharePage* page = openShare();
    ASSERT_NE(page, nullptr);
    sharing::ShareCard* card = page->card();
    const auto shownColour = [&] {
        return card->grab().toImage().pixelColor(card->avatar()->geometry().center());
    };
    ASSERT_TRUE(test::waitUntil([&] { return card->avatarFailed(); }, 15000)) << "nothing stored there yet";
    EXPECT_NE(shownColour(), QColor(Qt::red));

    auto& objects = service->state<local::TransferState>().objects;
    objects.insert("test/7/avatar/a.png", pngOf(Qt::red));
    QTest::mouseClick(card->avatar(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shownColour() == QColor(Qt::red); }, 15000));
    EXPECT_FALSE(card->avatarFailed());
    const int loads = card->avatarLoads();
    QTest::mouseClick(card->avatar(), Qt::LeftButton);
    EXPECT_EQ(card->avatarLoads(), loads) << "a shown avatar takes no tap";

    objects.insert("test/7/avatar/b.png", pngOf(Qt::blue));
    withAvatar("test/7/avatar/b.png");
    emitEvent(bus::updataUserInfo);
    EXPECT_TRUE(test::waitUntil([&] { return shownColour() == QColor(Qt::blue); }, 15000));
}

// The stored choice of saving into one's own notes holds for every note and goes out while its row
// is hidden; a link the server will not make leaves the dialog without one and says so.
TEST_F(SharingTest, TheStoredSaveChoiceGoesOutForEveryNoteAndARefusedLinkSaysSo) {
    PulledItem first = servedNote("v1", "录音一", 1720000000);
    first.set_type(3);
    PulledItem second = servedNote("v2", "录音二", 1720000100);
    second.set_type(3);
    ASSERT_TRUE(startOver({first, second}));
    KeyValueStore& store = shell->session().services().keyValueStore();
    sp_storage::put(store, SPStorage::userSharePageSaveUrlVL, false);
    test::RecordingToastNotifier toasts;
    const auto openLink = [&](const QString& uid) {
        sharing::SharePage* page = openShare(int(listed().indexOf(uid)));
        EXPECT_NE(page, nullptr) << uid.toStdString();
        if (!page) {
            return static_cast<sharing::ShareLinkWidget*>(nullptr);
        }
        clickFree(page->linkButton(), "shareLinkClick");
        return shown<sharing::ShareLinkWidget>();
    };
    const auto closeAll = [&](sharing::ShareLinkWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("shareLinkClose"), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return visible<sharing::ShareLinkWidget>() == nullptr; }, 15000));
        closeShare(visible<sharing::SharePage>());
    };
    for (const QString uid : {QStringLiteral("v1"), QStringLiteral("v2")}) {
        const qsizetype asked = parse().shareLinkBodies.size();
        sharing::ShareLinkWidget* dialog = openLink(uid);
        ASSERT_NE(dialog, nullptr) << uid.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->linkLabel()->text().isEmpty(); }, 15000));
        EXPECT_FALSE(dialog->saveRow()->isVisible());
        ASSERT_EQ(parse().shareLinkBodies.size(), asked + 1);
        EXPECT_EQ(parse().shareLinkBodies.last(),
                  (QJsonObject{{"unique_id", uid}, {"is_allow_save", 0}, {"is_share_show_audio", 0}}));
        closeAll(dialog);
    }

    parse().shareLinkCode = 500;
    const qsizetype asked = parse().shareLinkBodies.size();
    sharing::ShareLinkWidget* dialog = openLink("v1");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return parse().shareLinkBodies.size() == asked + 1; }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_FALSE(toasted(toasts, "生成链接失败")) << "the dialog's own first request fails quietly";
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return toasted(toasts, "生成链接失败，请稍后重试"); }, 15000));
    EXPECT_EQ(parse().shareLinkBodies.size(), asked + 2) << "the copy asks for a link again";
    EXPECT_TRUE(dialog->linkLabel()->text().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    closeAll(dialog);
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

// A long note's picture, copied or saved from the dialog's buttons, has the pixels of one drawing
// of the card at ratio 3 while the window goes on handling input: a scroll of the preview during
// the capture leaves the picture as it was, and hiding the header during it gives the picture of
// the card without its header, never a picture half of each.
TEST_F(SharingTest, ALongNotesPictureIsOneDrawingOfTheCardWhateverTheUserDoesMeanwhile) {
    QString text;
    for (int i = 0; i < 60; ++i) {
        text += QStringLiteral(
                    "第%1段：会议记录与读书笔记，budget sync merge plan 的一段长长的文字，"
                    "分享成图片时一行行排开。\n")
                    .arg(i);
    }
    ASSERT_TRUE(startOver({servedNote("long", text, 1720000000)}));
    ChosenFilesDialog dialogs;
    FileDialogService::setInstance(&dialogs);
    test::RecordingToastNotifier toasts;
    sharing::SharePage* page = openShare();
    ASSERT_NE(page, nullptr);
    sharing::ShareCard* card = page->card();
    ASSERT_TRUE(test::waitUntil([&] { return card->footer()->isVisible(); }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    ASSERT_GT(card->height() * 3, 8000) << "a picture several screens tall";
    auto* preview = page->findChild<QScrollArea*>("sharePreview");
    ASSERT_NE(preview, nullptr);
    ASSERT_GT(preview->verticalScrollBar()->maximum(), 0);
    // The picture as one drawing of the whole card, as it is now, gives it.
    const auto drawing = [&] {
        QImage drawn(card->size() * 3, QImage::Format_RGB32);
        drawn.setDevicePixelRatio(3);
        drawn.fill(Theme::current().colors.shareCard);
        QPainter painter(&drawn);
        card->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        drawn.setDevicePixelRatio(1);
        return drawn;
    };

    enum class Road { copy, save };
    enum class Meanwhile { scroll, hideHeader };
    struct Case {
        const char* name;
        Road road;
        Meanwhile meanwhile;
    };
    const Case cases[] = {
        {"copy, scrolled", Road::copy, Meanwhile::scroll},
        {"save, scrolled", Road::save, Meanwhile::scroll},
        {"copy, header hidden", Road::copy, Meanwhile::hideHeader},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        dialogs.files = {folder.path()};
        QGuiApplication::clipboard()->clear();
        toasts.calls.clear();
        preview->verticalScrollBar()->setValue(0);
        const QImage before = drawing();
        const auto ready = [&] {
            if (c.road == Road::copy) {
                const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                return data && data->hasFormat("image/png");
            }
            return toasted(toasts, "保存成功");
        };
        // From the first turn after the click until the picture is there: a wheel over the
        // preview at every turn, or one click on the header toggle.
        bool handledBeforeReady = false;
        QTimer meanwhile;
        meanwhile.setInterval(0);
        QObject::connect(&meanwhile, &QTimer::timeout, [&] {
            if (ready() || (c.meanwhile == Meanwhile::hideHeader && handledBeforeReady)) {
                meanwhile.stop();
                return;
            }
            if (c.meanwhile == Meanwhile::hideHeader) {
                QTest::mouseClick(page->headerToggle(), Qt::LeftButton);
                handledBeforeReady = page->state().hideHeader();
                return;
            }
            const int at = preview->verticalScrollBar()->value();
            const QPoint centre = preview->viewport()->rect().center();
            QWheelEvent wheel(centre, preview->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(preview->viewport(), &wheel);
            handledBeforeReady = handledBeforeReady || preview->verticalScrollBar()->value() != at;
        });
        clickFree(c.road == Road::copy ? page->copyButton() : page->saveButton(),
                  c.road == Road::copy ? "copyImageToClipboard" : "saveImageToLocal");
        meanwhile.start();
        ASSERT_TRUE(test::waitUntil(ready, 15000)) << c.name;
        meanwhile.stop();
        EXPECT_TRUE(handledBeforeReady) << c.name << ": the input was handled while the picture was made";
        QByteArray png;
        if (c.road == Road::copy) {
            png = QGuiApplication::clipboard()->mimeData()->data("image/png");
        } else {
            const QFileInfoList files = QDir(folder.path()).entryInfoList(QDir::Files);
            ASSERT_EQ(files.size(), 1) << c.name;
            QFile saved(files.first().filePath());
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            png = saved.readAll();
        }
        const QImage picture = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        const QImage after = drawing();
        ASSERT_EQ(picture.size(), after.size()) << c.name;
        EXPECT_TRUE(picture == after) << c.name << ": not one drawing of the card";
        EXPECT_EQ(picture == before, c.meanwhile == Meanwhile::scroll) << c.name;
        if (page->state().hideHeader()) {
            QTest::mouseClick(page->headerToggle(), Qt::LeftButton);
            ASSERT_TRUE(test::waitUntil([&] { return !page->state().hideHeader(); }, 15000));
        }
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

// The voice note's card in the list, the share dialog on a built-in template, on a skin and of
// the voice note: each picture shows its card and pictures (saved for review when
// $VORLEN_SCREENSHOT_DIR is set).
TEST_F(SharingTest, ScreenshotsOfTheShareDialogsOnATemplateAndASkin) {
    PulledItem voice = servedNote("v1", "一段录音的文字", 1720000100);
    voice.set_type(3);
    auto* sound = voice.add_attachment();
    sound->set_file_id("v1_f");
    sound->set_path("test/7/file/v1.mp3");
    sound->set_duration(10);
    ASSERT_TRUE(startWithPictures({picturedNote(), voice}));
    // The list with the voice note's card: its transcript over its play bar and actions.
    ASSERT_TRUE(test::settleWithService(*service));
    notes::ui::NoteListView* list = parts().page->list();
    list->viewport()->repaint();
    QWidget* window = parts().page->window();
    const QImage cards = window->grab().toImage();
    const QRect voiceCard = list->cardRect(int(listed().indexOf("v1")))
                                .translated(list->viewport()->mapTo(window, QPoint()))
                                .intersected(window->rect());
    EXPECT_FALSE(test::shots::isBlank(cards, voiceCard)) << "the voice note's card is drawn";
    EXPECT_TRUE(test::shots::saveForReview(cards, "voice_note_card.png"));
    sharing::SharePage* page = openShare(int(listed().indexOf("pic")));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->card()->pictures(), nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto thumbs = page->card()->pictures()->thumbnails();
            return !thumbs.isEmpty() && thumbs.first()->state() == controls::MediaImageWidget::State::loaded;
        },
        15000));
    ASSERT_TRUE(test::waitUntil([&] { return page->card()->footer()->isVisible(); }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    const auto inWindow = [&](QWidget* w) {
        return QRect(w->mapTo(page->window(), QPoint()), w->size()).intersected(page->window()->rect());
    };
    const QImage onTemplate = page->window()->grab().toImage();
    EXPECT_FALSE(test::shots::isBlank(onTemplate, inWindow(page->card()))) << "the card is drawn";
    // The note's picture (one flat colour) stands out of the card's own fill.
    const QColor cardFill = test::shots::dominantColour(onTemplate, inWindow(page->card()));
    EXPECT_GT(test::shots::shareOtherThan(onTemplate,
                                          inWindow(page->card()->pictures()->thumbnails().first()), cardFill),
              0.5)
        << "the note's picture shows on the card";
    EXPECT_TRUE(test::shots::saveForReview(onTemplate, "share_template.png"));
    const auto& options = page->state().options();
    for (int i = 0; i < options.size(); ++i) {
        if (options.at(i).isSkin()) {
            QTest::mouseClick(page->picker()->tile(i), Qt::LeftButton);
            const QImage onSkin = page->window()->grab().toImage();
            EXPECT_FALSE(test::shots::isBlank(onSkin, inWindow(page->card())));
            EXPECT_NE(onSkin.copy(inWindow(page->card())), onTemplate.copy(inWindow(page->card())))
                << "the skin changes the card's picture";
            EXPECT_TRUE(test::shots::saveForReview(onSkin, "share_skin.png"));
            break;
        }
    }
    QTest::mouseClick(page->findChild<QAbstractButton*>("sharePageClose"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return visible<sharing::SharePage>() == nullptr; }, 15000));
    page = openShare(int(listed().indexOf("v1")));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->card()->voice(), nullptr);
    const QImage ofVoice = page->window()->grab().toImage();
    EXPECT_FALSE(test::shots::isBlank(ofVoice, inWindow(page->card()->voice()))) << "the play bar is drawn";
    EXPECT_TRUE(test::shots::saveForReview(ofVoice, "share_voice.png"));
}

// The share-link dialog's card is painted over the dimmed window, with the link written on it
// (saved for review when $VORLEN_SCREENSHOT_DIR is set).
TEST_F(SharingTest, ScreenshotsOfTheLinkDialogShowItsCardOverTheDimmedWindow) {
    PulledItem voice = servedNote("v1", "一段录音的文字", 1720000100);
    voice.set_type(3);
    ASSERT_TRUE(startWithPictures({picturedNote(), voice}));
    sharing::SharePage* page = openShare(int(listed().indexOf("v1")));
    ASSERT_NE(page, nullptr);
    clickFree(page->linkButton(), "shareLinkClick");
    auto* dialog = shown<sharing::ShareLinkWidget>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->linkLabel()->text().isEmpty(); }, 15000));
    QWidget* window = dialog->window();
    const QImage shot = window->grab().toImage();
    const QRect card(dialog->mapTo(window, QPoint()), dialog->size());
    ASSERT_GT(card.left(), 8) << "the dialog stands inside the window";
    // The dim beside the card, then the card itself: mostly its own fill, not the dim.
    const QColor dim =
        test::shots::dominantColour(shot, QRect(0, card.top(), card.left() - 1, card.height()));
    EXPECT_GT(test::shots::shareOtherThan(shot, card, dim), 0.6) << "the card's fill is painted";
    EXPECT_FALSE(test::shots::isBlank(
        shot, QRect(dialog->linkLabel()->mapTo(window, QPoint()), dialog->linkLabel()->size())));
    EXPECT_TRUE(test::shots::saveForReview(shot, "share_link_dialog.png"));
}
