// The gallery a card's picture opens in the running page: on a filtered list it holds that
// list's pictures only. The preview window's process is the system's part here: a script that
// writes down how it was started; the test then speaks for it to the real window hub.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "app/notes_page_media.h"
#include "local_service/routes/folder_state.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/tags/ui/tag_section_view.h"
#include "shell/window_hub.h"

namespace {

QByteArray pngOf(const QColor& colour) {
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

PulledItem pictureNote(const QString& id, const char* fileId, const char* path, qint64 time,
                       const QStringList& tags) {
    PulledItem item = servedNote(id, "", time, tags);
    item.set_type(2);
    auto* picture = item.add_attachment();
    picture->set_file_id(fileId);
    picture->set_path(path);
    return item;
}

class PreviewGalleryTest : public NotesPageWiringTest {};

TEST_F(PreviewGalleryTest, APictureOfATagFilteredListOpensAGalleryOfThatListsPicturesOnly) {
    ServedStorage storage(*service);
    auto& objects = service->state<local::TransferState>().objects;
    objects.insert("test/7/image/green.png", pngOf(QColor(0, 255, 0)));
    objects.insert("test/7/image/red.png", pngOf(QColor(255, 0, 0)));
    served().pullStore.push_back(pictureNote("work", "g1", "test/7/image/green.png", 1720000000, {"工作"}));
    served().pullStore.push_back(pictureNote("other", "r1", "test/7/image/red.png", 1720000100, {}));
    vl_user_tag::VlUserTag::VlUserTagItem tag;
    tag.set_name("工作");
    tag.set_update_time(1720000000);
    service->state<local::TagServiceState>().tags.push_back(tag);

    QTemporaryDir runtime;
    const QString script = writePreviewWindowStandIn(runtime.path());
    ASSERT_FALSE(script.isEmpty());
    WindowHub hub({runtime.path() + "/vorlen", script, 3000});
    ASSERT_TRUE(hub.listen().ok());
    auto media = std::make_unique<NotesPageMedia>(
        NotesPageMedia::Deps{&hub, [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"});
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));

    auto* tags = parts().page->leftPanel()->findChild<tags::TagSectionView*>();
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return tags->shownNames().contains("工作"); }, 15000));
    tags->repaint();
    QTest::mouseClick(tags, Qt::LeftButton, {}, tags->rowRect(QStringLiteral("工作")).center());
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"work"}; }, 15000));

    notes::ui::NoteListView* list = parts().page->list();
    QPoint drawn;
    // Generous: the picture comes from the storage through the signing, slow with every core busy.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            list->viewport()->repaint();
            const auto layout = list->cardLayout(0);
            for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
                if (p.part != notes::ui::MediaPart::pictures) {
                    continue;
                }
                const QRect area = p.rect.translated(list->cardRect(0).topLeft());
                // The pictures part spans the row; its thumbnails sit at its start.
                const QImage shot = list->viewport()->grab().toImage();
                QList<QPoint> green;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        if (shot.rect().contains(x, y) && shot.pixelColor(x, y) == QColor(0, 255, 0)) {
                            green.append(QPoint(x, y));
                        }
                    }
                }
                if (green.size() > 1000) {
                    drawn = green[green.size() / 2];
                    return true;
                }
            }
            return false;
        },
        15000))
        << "the card draws its stored picture";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, drawn);

    // The preview window's process was started; speak for it to the hub.
    QString started;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QStringList found = QDir(runtime.path()).entryList({"window-*"}, QDir::Files);
            for (const QString& name : found) {
                if (!name.endsWith(".tmp")) {
                    started = name;
                }
            }
            return !started.isEmpty();
        },
        15000));
    QFile written(runtime.filePath(started));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList env = QString::fromUtf8(written.readAll()).split('\n');
    ASSERT_GE(env.size(), 2);
    QProcessEnvironment environment;
    environment.insert(WindowHub::kServerEnv, env[0]);
    environment.insert(WindowHub::kTokenEnv, env[1]);
    WindowHubClient client(started.mid(QStringLiteral("window-").size()).toLongLong(), environment);
    ASSERT_TRUE(client.connectToHub().ok());
    QSignalSpy arguments(&client, &WindowHubClient::argumentsReceived);
    client.requestArguments();
    ASSERT_TRUE(arguments.wait(15000));
    const QJsonObject sent = arguments.first().first().toJsonObject();
    const QString gallery = QString::fromUtf8(QJsonDocument(sent.value("args2").toArray()).toJson());
    EXPECT_EQ(sent.value("args2").toArray().size(), 1) << gallery.toStdString();
    EXPECT_TRUE(gallery.contains("g1")) << gallery.toStdString();
    EXPECT_FALSE(gallery.contains("r1")) << "the other list's picture stays out: " << gallery.toStdString();

    // The hub ends the stand-in process when it goes.
    shell.reset();
    media.reset();
}

}  // namespace
