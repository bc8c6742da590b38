// The composed window's web pages: a page of the service's web host calls the bridge from its own
// script and reaches what the window lends it (the share link, the signed storage address, the
// video player, the composer, the list's attachment save and the note detail), and a card's AI read opens its
// page.
#include "app/served_notes_page_fixture.h"
#include "app/web_view_wiring.h"
#include "controls/media/ui/video_preview_page.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "editor/ui/my_quill_editor.h"
#include "local_service/routes/parse_state.h"
#include "notes/cards/card_operations.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/card_media_blocks.h"
#include "sharing/ui/share_link_widget.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "webview/ui/web_engine_loader.h"
#include "webview/ui/web_view_page.h"
#include "webview/web_engine_api.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

namespace {

constexpr int kWaitMs = 15000;

const QString kInvitation = QStringLiteral("】给你分享了一条Vorlen笔记，点击链接就能查看哦～");

class WebViewWindowTest : public ServedNotesPageTest {
protected:
    static void SetUpTestSuite() {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        webview::WebEngineLoader::setModulePath(QStringLiteral(VORLEN_WEBENGINE_MODULE));
    }

    /// The bridge page of the service's web host over the composed window, once its bridge is there.
    webview::WebViewPage* openBridgePage() {
        WindowWebViews* views = WindowWebViews::of(shell->homeWindow());
        EXPECT_NE(views, nullptr);
        webview::WebViewPage* page =
            views ? views->show(QUrl(service->baseUrl(local::Role::web) + "/webview/bridge.html")) : nullptr;
        EXPECT_NE(page, nullptr) << webview::WebEngineLoader::lastError().toStdString();
        if (!page) {
            return nullptr;
        }
        QSignalSpy checked(page->controller(), &webview::WebViewController::injectionChecked);
        EXPECT_TRUE(checked.wait(kWaitMs)) << "the page's bridge was not checked";
        return page;
    }

    static QVariant evaluate(webview::WebViewPage* page, const QString& script) {
        bool done = false;
        QVariant result;
        page->enginePage()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return done; }, kWaitMs));
        return result;
    }

    /// Calls `method` from the page's script: {"ok": true, "value"} or {"ok": false, "error"}.
    static QJsonObject call(webview::WebViewPage* page, const QString& method, const QJsonObject& params) {
        const QString args = QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
        evaluate(page,
                 QStringLiteral("window.answer = null; vorlen.%1(%2).then("
                                "function (v) { window.answer = JSON.stringify({ok: true, value: v}); },"
                                "function (e) { window.answer = JSON.stringify({ok: false, error: "
                                "e && e.error}); });")
                     .arg(method, args));
        QString answer;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                answer = evaluate(page, QStringLiteral("window.answer || ''")).toString();
                return !answer.isEmpty();
            },
            kWaitMs))
            << method.toStdString();
        return QJsonDocument::fromJson(answer.toUtf8()).object();
    }

    template <class T>
    T* shownInWindow() {
        T* found = nullptr;
        test::waitUntil(
            [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    for (T* w : top->findChildren<T*>()) {
                        if (w->isVisible()) {
                            found = w;
                        }
                    }
                }
                return found != nullptr;
            },
            kWaitMs);
        return found;
    }

    local::ParseState& parse() { return service->state<local::ParseState>(); }

    /// A picture of `w`'s window, saved for review when $VORLEN_SCREENSHOT_DIR names a folder.
    static QImage shoot(QWidget* w, const char* name) {
        const QImage shot = w->window()->grab().toImage();
        EXPECT_TRUE(test::shots::saveForReview(shot, QString::fromLatin1(name))) << name;
        return shot;
    }

    /// Where the text of the page's element `id` is laid out, in the page widget's pixels.
    static QRect textRectOf(webview::WebViewPage* page, const QString& id) {
        const QStringList box =
            evaluate(page, QStringLiteral("(function () { var r = document.createRange();"
                                          " r.selectNodeContents(document.getElementById('%1'));"
                                          " var b = r.getBoundingClientRect();"
                                          " return [b.left, b.top, b.width, b.height].join(','); })()")
                               .arg(id))
                .toString()
                .split(',');
        if (box.size() != 4) {
            return {};
        }
        return QRectF(box.at(0).toDouble(), box.at(1).toDouble(), box.at(2).toDouble(), box.at(3).toDouble())
            .toAlignedRect();
    }
};

// A text note's invitation is copied with the link the service made (nothing copied without one),
// an audio note opens the link dialog, and an unknown note is refused.
TEST_F(WebViewWindowTest, APageSharesANotesLinkThroughTheWindowsSharing) {
    PulledItem voice = servedNote("v1", "录音", 1720000010);
    voice.set_type(3);
    ASSERT_TRUE(startOver({servedNote("n1", "第一条", 1720000000), voice}));
    webview::WebViewPage* page = openBridgePage();
    ASSERT_NE(page, nullptr);
    test::RecordingToastNotifier toasts;

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QJsonObject a = call(page, "showShareLink", {{"uniqueId", "n1"}});
    EXPECT_EQ(a, (QJsonObject{{"ok", true}, {"value", true}}));
    ASSERT_FALSE(parse().shareLinkBodies.isEmpty());
    EXPECT_EQ(parse().shareLinkBodies.last(),
              (QJsonObject{{"unique_id", "n1"}, {"is_allow_save", 1}, {"is_share_show_audio", 0}}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("【Vorlen_小明") + kInvitation + "https://share.example.com/s/n1-1");
    EXPECT_TRUE(std::any_of(toasts.calls.begin(), toasts.calls.end(),
                            [](const QString& c) { return c.contains(QStringLiteral("分享链接已复制")); }));

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    parse().shareLinkCode = 500;
    EXPECT_EQ(call(page, "showShareLink", {{"uniqueId", "n1"}}),
              (QJsonObject{{"ok", true}, {"value", false}}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    parse().shareLinkCode = 200;

    EXPECT_EQ(call(page, "showShareLink", {{"uniqueId", "gone"}}),
              (QJsonObject{{"ok", false}, {"error", "本地未找到对应笔记"}}));

    EXPECT_EQ(call(page, "showShareLink", {{"uniqueId", "v1"}}),
              (QJsonObject{{"ok", true}, {"value", true}}));
    auto* dialog = shownInWindow<sharing::ShareLinkWidget>();
    ASSERT_NE(dialog, nullptr) << "the audio note's link dialog shows";
    EXPECT_EQ(sharing::openShareLinkController()->note().unique_id.value_or(QString()), "v1");
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->linkLabel()->text().isEmpty(); }, kWaitMs));
    EXPECT_EQ(parse().shareLinkBodies.last().value("unique_id").toString(), "v1");
}

// The signed address of a stored path opens the object at the service; the player opens over the
// window for a web address only.
TEST_F(WebViewWindowTest, APageGetsASignedStorageAddressAndOpensTheVideoPlayer) {
    ServedStorage storage(*service);
    ASSERT_TRUE(startOver({servedPictureNote(*service)}));
    webview::WebViewPage* page = openBridgePage();
    ASSERT_NE(page, nullptr);

    const QJsonObject a = call(page, "getOssUrl", {{"path", "test/7/image/scan.png"}});
    ASSERT_TRUE(a.value("ok").toBool()) << QJsonDocument(a).toJson().toStdString();
    const QString url = a.value("value").toObject().value("url").toString();
    ASSERT_FALSE(url.isEmpty()) << QJsonDocument(a).toJson().toStdString();
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, kWaitMs));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << url.toStdString();
    EXPECT_EQ(reply->readAll(),
              service->state<local::TransferState>().objects.value("test/7/image/scan.png"));
    EXPECT_EQ(call(page, "getOssUrl", {{"path", 7}}), (QJsonObject{{"ok", true}, {"value", "fail"}}));

    const QString refused = QStringLiteral("context == null OR url == null OR url == ''");
    EXPECT_EQ(call(page, "showVideoPlayDialog", {{"url", ""}}),
              (QJsonObject{{"ok", false}, {"error", refused}}));
    EXPECT_FALSE(call(page, "showVideoPlayDialog", {{"url", "file:///etc/passwd"}}).value("ok").toBool());
    EXPECT_TRUE(shell->homeWindow()->findChildren<controls::VideoPreviewPage*>().isEmpty());
    const QString video = service->baseUrl(local::Role::web) + "/webview/files/sized?bytes=10";
    EXPECT_EQ(call(page, "showVideoPlayDialog", {{"url", video}}),
              (QJsonObject{{"ok", true}, {"value", {}}}));
    EXPECT_NE(shownInWindow<controls::VideoPreviewPage>(), nullptr) << "the player opens over the window";
}

// The page takes the focus from the home composer, and saves a note's picture into the folder the
// user picks through the list's save.
TEST_F(WebViewWindowTest, APageUnfocusesTheComposerAndSavesANotesPictureLocally) {
    ASSERT_TRUE(startOver({servedPictureNote(*service)}));
    webview::WebViewPage* page = openBridgePage();
    ASSERT_NE(page, nullptr);

    auto* composer = shell->homeWindow()->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(composer, nullptr);
    editor::MyQuillEditor* editor = composer->editorView();
    shell->homeWindow()->activateWindow();
    editor->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return editor->hasFocus(); }, kWaitMs));
    EXPECT_EQ(call(page, "webviewClickEventUnFocus", {}), (QJsonObject{{"ok", true}, {"value", {}}}));
    EXPECT_FALSE(editor->hasFocus());

    QTemporaryDir folder;
    ChosenFilesDialog dialogs;
    dialogs.files = {folder.path()};
    FileDialogService::setInstance(&dialogs);
    EXPECT_EQ(call(page, "noteSaveLocally", {{"uniqueId", "gone"}}),
              (QJsonObject{{"ok", false}, {"error", "本地未找到对应笔记"}}));
    EXPECT_TRUE(dialogs.requests.isEmpty());
    EXPECT_EQ(
        call(page, "noteSaveLocally",
             {{"uniqueId", "pic"}, {"copyImageFilId", "scan1"}, {"copyImageBytes", QJsonArray{1, 2, 255}}}),
        (QJsonObject{{"ok", true}, {"value", {}}}));
    const QString saved = folder.filePath("scan.png");
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(saved); }, kWaitMs)) << "the picture is saved";
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\x01\x02\xff", 3));
    ASSERT_EQ(dialogs.requests.size(), 1);
    EXPECT_EQ(dialogs.requests.first().mode, FileDialogRequest::Mode::Folder);
}

// A page shows a local note's detail dialog over the window; an empty or unknown note is refused
// and opens nothing.
TEST_F(WebViewWindowTest, APageShowsALocalNotesDetail) {
    ASSERT_TRUE(startOver({servedNote("n1", "第一条", 1720000000)}));
    webview::WebViewPage* page = openBridgePage();
    ASSERT_NE(page, nullptr);

    const std::pair<QJsonObject, const char*> refusals[] = {
        {{}, "笔记ID不能为空"},
        {{{"noteId", ""}}, "笔记ID不能为空"},
        {{{"noteId", "gone"}}, "笔记不存在"},
    };
    for (const auto& [params, error] : refusals) {
        EXPECT_EQ(call(page, "showNoteInfo", params),
                  (QJsonObject{{"ok", false}, {"error", QString::fromUtf8(error)}}))
            << QJsonDocument(params).toJson().toStdString();
    }
    EXPECT_TRUE(shell->homeWindow()->findChildren<detail::ui::NoteDetailDialog*>().isEmpty());

    EXPECT_EQ(call(page, "showNoteInfo", {{"noteId", "n1"}}),
              (QJsonObject{{"ok", true}, {"value", QJsonObject{{"noteId", "n1"}}}}));
    QPointer<detail::ui::NoteDetailDialog> dialog = shownInWindow<detail::ui::NoteDetailDialog>();
    ASSERT_FALSE(dialog.isNull()) << "the note's detail shows over the window";
    ASSERT_NE(dialog->page(), nullptr);
    EXPECT_EQ(dialog->page()->logic()->noteUniqueId(), QStringLiteral("n1"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kWaitMs));
}

// The bridged page over the composed window, its title written from the theme the bridge answers.
TEST_F(WebViewWindowTest, ABridgedPageCoversTheWindowAndWritesTheThemeItWasAnswered) {
    ASSERT_TRUE(startOver({servedNote("n1", "第一条", 1720000000)}));
    webview::WebViewPage* page = openBridgePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->geometry(), shell->homeWindow()->rect()) << "the page covers the window";
    evaluate(page, QStringLiteral(
                       "vorlen.getTheme({}).then(function (t) {"
                       " document.getElementById('title').textContent = 'Vorlen bridge: ' + t.theme; })"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return evaluate(page, QStringLiteral("document.getElementById('title').textContent"))
                       .toString() == QStringLiteral("Vorlen bridge: light");
        },
        kWaitMs));
    // The written title is on screen before the picture is taken.
    evaluate(page, QStringLiteral("window.framed = false; requestAnimationFrame(function () {"
                                  " requestAnimationFrame(function () { window.framed = true; }); })"));
    ASSERT_TRUE(
        test::waitUntil([&] { return evaluate(page, QStringLiteral("window.framed")).toBool(); }, kWaitMs));
    const QImage shot = shoot(page, "web_view_bridge_page.png");
    // The page's white body with the written title and its buttons, where the page laid them out.
    const QRect sight = test::shots::regionOf(page, page->window(), shot);
    EXPECT_EQ(test::shots::dominantColour(shot, sight), QColor(Qt::white)) << "the page's body is drawn";
    for (const QString id : {QStringLiteral("title"), QStringLiteral("download")}) {
        const QRect text = textRectOf(page, id);
        ASSERT_FALSE(text.isEmpty()) << id.toStdString();
        const QRect at = text.translated(sight.topLeft()).intersected(sight);
        EXPECT_GT(test::shots::shareOtherThan(shot, at, Qt::white), 0.05) << id.toStdString() << " is drawn";
    }
}

// "aiRead" of a card opens the note's AI read page of the service's web host with the note and its
// first attachment.
TEST_F(WebViewWindowTest, ACardsAiReadOpensTheNotesAiReadPage) {
    ASSERT_TRUE(startOver({servedPictureNote(*service)}));
    const ContentBean note = parts().controller->contentList().first();
    parts().operations->contentOperation(note, QStringLiteral("aiRead"), 0);
    auto* page = shownInWindow<webview::WebViewPage>();
    ASSERT_NE(page, nullptr);
    QSignalSpy checked(page->controller(), &webview::WebViewController::injectionChecked);
    ASSERT_TRUE(checked.wait(kWaitMs));
    EXPECT_TRUE(checked.first().first().toBool()) << "the AI read page is served the bridge";
    const std::vector<local::Request> asked = service->requestsTo("/desktop/aiRead");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().queryValue("uniqueId"), "pic");
    EXPECT_EQ(asked.front().queryValue("fileId"), "scan1");
    EXPECT_EQ(page->enginePage()->url().path(), "/desktop/aiRead");
}

// A link's summary whose video plays inside the application, without an address of its own, opens
// the link extraction page of the service's web host with the video's fields.
TEST_F(WebViewWindowTest, ASummaryVideoWithoutItsAddressOpensTheExtractionPage) {
    ASSERT_TRUE(startOver({servedNote("n1", "链接", 1720000000)}));
    ASSERT_TRUE(shell->session()
                    .services()
                    .noteStore()
                    .execute("UPDATE TABLE_NOTE_LIST SET type = '30', collect_summary_type = 1, attachment = "
                             "'[{\"id\":\"v1\",\"is_iframe\":1,\"source_type\":4,\"iframe_content\":"
                             "{\"share_type\":1,\"play_url\":\"https://v.test/1\"}}]' "
                             "WHERE unique_id = 'n1'")
                    .ok());
    parts().controller->refreshPage();
    notes::ui::NoteListView* list = parts().page->list();
    std::optional<notes::ui::CardLayout> layout;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            list->viewport()->repaint();
            layout = list->cardLayout(0);
            // Drawn: its row holds the card as laid out.
            return layout && !layout->parts.isEmpty() &&
                   layout->parts.last().part == notes::ui::MediaPart::aiSummary &&
                   list->cardRect(0).height() == layout->height;
        },
        kWaitMs))
        << "the note shows its summary";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->cardRect(0).topLeft() + layout->parts.last().rect.topLeft() + QPoint(20, 20));
    auto* page = shownInWindow<webview::WebViewPage>();
    ASSERT_NE(page, nullptr) << "the extraction page opens";
    ASSERT_TRUE(test::waitUntil(
        [&] { return !service->requestsTo("/desktop/thirdPartyVideoContainer").empty(); }, kWaitMs));
    const local::Request asked = service->requestsTo("/desktop/thirdPartyVideoContainer").front();
    EXPECT_EQ(asked.queryValue("fileId"), "v1");
    EXPECT_EQ(asked.queryValue("share_type"), "1");
    EXPECT_EQ(asked.queryValue("play_url"), "https://v.test/1");
    // The page names the video as the service named the web video it parsed.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return evaluate(page, QStringLiteral("document.getElementById('title').textContent"))
                       .toString() == QStringLiteral("网页视频");
        },
        kWaitMs))
        << evaluate(page, QStringLiteral("document.body.innerText")).toString().toStdString();
}

}  // namespace
