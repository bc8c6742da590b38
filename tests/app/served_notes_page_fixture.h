// The composed notes page over a set of served notes, and a served picture note.
#pragma once

#include <QBuffer>
#include <QImage>

#include <vector>

#include "app/notes_page_fixture.h"

namespace {

/// A PNG of one colour.
[[maybe_unused]] QByteArray pngOf(const QColor& colour, QSize size = QSize(48, 48)) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return png;
}

/// The picture note "pic" ("图片说明"), whose picture "scan1" is a small PNG stored at the service
/// under "test/7/image/scan.png".
[[maybe_unused]] PulledItem servedPictureNote(local::LocalService& service) {
    service.state<local::TransferState>().objects.insert("test/7/image/scan.png",
                                                         pngOf(Qt::darkGreen, QSize(200, 150)));
    PulledItem pic = servedNote("pic", "", 1720000050);
    pic.set_content(R"([{"insert":"图片说明"}])");
    pic.set_type(2);
    auto* picture = pic.add_attachment();
    picture->set_file_id("scan1");
    picture->set_path("test/7/image/scan.png");
    return pic;
}

class ServedNotesPageTest : public NotesPageWiringTest {
protected:
    void TearDown() override {
        shell.reset();
        FileDialogService::setInstance(nullptr);
        NotesPageWiringTest::TearDown();
    }
    /// Signs in over `notes` and starts the window: true once they are all listed and the start's
    /// pulls, and the list's reload after them, are over (a card pressed then stays where it is).
    bool startOver(const std::vector<PulledItem>& notes) {
        for (const PulledItem& n : notes) {
            served().pullStore.push_back(n);
        }
        signIn();
        start();
        return test::waitUntil([&] { return listed().size() == int(notes.size()); }, 15000) &&
               startUpSettled() && settled();
    }
};

}  // namespace
