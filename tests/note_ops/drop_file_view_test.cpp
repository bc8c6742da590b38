// The note list's drop target, driven by the drag events the window system delivers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include "notes/operations/ui/drop_file.h"

using namespace vorlen;

namespace {

// Owns the mime data. The events below only point to it, so a DragSource must outlive each event
// that is sent with it.
struct DragSource {
    QMimeData mime;
    explicit DragSource(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) {
            urls.append(QUrl::fromLocalFile(p));
        }
        mime.setUrls(urls);
    }
};

bool enter(QWidget& target, DragSource& source) {
    QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, &source.mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the event can live on the stack and its accepted state
    // can be read right after the call.
    QCoreApplication::sendEvent(&target, &e);
    return e.isAccepted();
}

bool drop(QWidget& target, DragSource& source) {
    QDropEvent e(QPointF(5, 5), Qt::CopyAction, &source.mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &e);
    return e.isAccepted();
}

}  // namespace

TEST(DropFileView, ADropHandsTheLocalPathsOverAndEndsTheInvitation) {
    QStringList received;
    bool editing = false;
    notes::DropFile view(
        new QWidget, [&](const QStringList& p) { received = p; }, [&] { return editing; });
    DragSource files({"/tmp/a.pdf", "/tmp/b.jpg"});

    EXPECT_TRUE(enter(view, files));
    EXPECT_TRUE(view.isDragging());
    EXPECT_TRUE(drop(view, files));
    EXPECT_FALSE(view.isDragging());
    EXPECT_EQ(received, (QStringList{"/tmp/a.pdf", "/tmp/b.jpg"}));
}

TEST(DropFileView, DuringAnInlineEditTheListShowsNoInvitationAndIgnoresDrops) {
    int drops = 0;
    // Captured by reference, so changing it between two events changes what the view is told when
    // it next asks.
    bool editing = true;
    notes::DropFile view(
        new QWidget, [&](const QStringList&) { ++drops; }, [&] { return editing; });
    DragSource files({"/tmp/a.pdf"});

    EXPECT_FALSE(enter(view, files));
    EXPECT_FALSE(view.isDragging());
    // Sent although the enter was refused. sendEvent does not go through the system's drag
    // handling, which would withhold such a drop, so the view itself has to ignore it.
    drop(view, files);
    EXPECT_EQ(drops, 0);

    // An edit that starts while the drag is on its way still refuses the drop.
    editing = false;
    EXPECT_TRUE(enter(view, files));
    // The drag was accepted while nothing was being edited. The drop is refused only if the view
    // asks again at drop time instead of relying on its earlier answer.
    editing = true;
    drop(view, files);
    EXPECT_EQ(drops, 0);
}
