#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "notes/cards/card_operations.h"

namespace vorlen::notes {
class ContentBottomController;
class ContentListController;
}  // namespace vorlen::notes

namespace vorlen::notes::cards {

/// What a list's card actions run on. Empty entries fall back as noted.
struct ListCardOperationsDeps {
    /// The list's note operations; required.
    ContentListController* list = nullptr;
    /// The composer's re-send of a note whose upload failed (nothing happens when empty).
    std::function<void(const ContentBean&)> reUpload;
    /// The note detail (nothing happens when empty).
    std::function<void(const ContentBean&)> openDetail;
    /// The parent's detail for one of its append records (`openDetail` of the parent when empty).
    std::function<void(const ContentBean& parent, const ContentBean& record)> openRecordDetail;
    /// The card's warning toast (the window's toast by default).
    std::function<void(const QString&)> warn;
    /// The system's opener of web addresses (the desktop's by default).
    std::function<void(const QString&)> openUrl;
};

/// The card's actions carried out by the list's operation controller.
class ListCardOperations final : public CardOperations {
public:
    explicit ListCardOperations(ListCardOperationsDeps deps);

    void contentOperation(const ContentBean& note, const QString& operation, int index) override;
    void fileReUpload(const ContentBean& note) override;
    void openNote(const ContentBean& note) override;
    void openAppendRecord(const ContentBean& parent, const ContentBean& record) override;
    void warn(const QString& text) override;
    void openUrl(const QString& url) override;

private:
    ListCardOperationsDeps _deps;
    QPointer<ContentListController> _list;
};

/// The card actions of one list page from the session's objects: `list` runs the menu actions,
/// `composer` (optional) re-sends failed uploads, `openDetail` (optional) opens a note.
[[nodiscard]] std::unique_ptr<CardOperations> makeCardOperations(
    ContentListController& list, ContentBottomController* composer,
    std::function<void(const ContentBean&)> openDetail = {},
    std::function<void(const ContentBean& parent, const ContentBean& record)> openRecordDetail = {});

}  // namespace vorlen::notes::cards
