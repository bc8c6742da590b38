#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "editor/ui/cached_note_documents.h"
#include "notes/cards/card_operations.h"
#include "notes/notes_fixture.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/note_list_view.h"
#include "support/fake_clock.h"

namespace vorlen::test {

/// The list's operation controller and the detail opener until they land: records every call.
class RecordingCardOperations final : public notes::cards::CardOperations {
public:
    void contentOperation(const ContentBean& note, const QString& op, int) override {
        operations << note.unique_id.value_or(QString()) + QLatin1Char(':') + op;
    }
    void fileReUpload(const ContentBean& note) override { resent << note.unique_id.value_or(QString()); }
    void openNote(const ContentBean& note) override { opened << note.unique_id.value_or(QString()); }
    void warn(const QString& text) override { warnings << text; }
    void openUrl(const QString& url) override { urls << url; }
    QStringList operations, resent, opened, warnings, urls;
};

inline ContentItem textItem(const QString& text) {
    ContentItem item;
    item.insert = text;
    return item;
}

/// A note as a list shows it, with the fields the card reads.
inline ContentBean cardNote(const QString& uid, const QString& type, qint64 time = 1714525387) {
    ContentBean n;
    n.id = uid;
    n.unique_id = uid;
    n.type = type;
    n.create_time = time;
    n.update_time = time;
    n.content = ContentList{textItem(QStringLiteral("一条笔记的文字\n"))};
    return n;
}

/// The real note list view over the real notes page controller, the store and the local service,
/// shown in a window; the card's timers on a fake clock.
class CardViewTest : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(620, 800);
    }
    void TearDown() override {
        view = nullptr;
        window.reset();
        NotesTest::TearDown();
    }
    notes::ui::NoteListViewDeps deps() {
        notes::ui::NoteListViewDeps d;
        d.controller = controller.get();
        d.operations = &ops;
        d.clock = &clock;
        d.documents = &documents;
        d.media = &media;
        d.listOrder = [this] { return order; };
        d.onlineSearching = [this] { return searching; };
        d.client = &DioManager::getInstance();
        d.store = &store();
        d.userId = QStringLiteral("u1");
        return d;
    }
    void show(notes::ui::NoteListViewDeps d) {
        view = new notes::ui::NoteListView(std::move(d), window.get());
        view->setGeometry(0, 0, window->width(), window->height());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        view->viewport()->repaint();
    }
    void show() { show(deps()); }
    /// Loads the stored notes into the controller's list as the page does.
    void loadStored() {
        controller->getPagedNoteData();
        QCoreApplication::processEvents();  // the view's queued relayout
    }
    QPoint inCard(int noteIndex, QPoint local) const { return view->cardRect(noteIndex).topLeft() + local; }
    void click(QPoint at) { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at); }

    std::unique_ptr<QWidget> window;
    notes::ui::NoteListView* view = nullptr;
    editor::CachedNoteDocuments documents;
    notes::ui::PlaceholderMediaBlocks media;
    RecordingCardOperations ops;
    FakeClock clock;
    ListType order = ListType::normalTimeDesc;
    bool searching = false;
};

}  // namespace vorlen::test
