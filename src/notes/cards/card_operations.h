#pragma once

#include <QString>

#include "models/content_bean.h"

namespace vorlen::notes::cards {

/// What a card hands to the page that lists it: the note operations of the list's operation
/// controller, the composer's re-send and the detail opener. Never awaited by the card.
class CardOperations {
public:
    virtual ~CardOperations() = default;
    /// A menu or quick action by its value text ("edit", "append", "todo", "share", ...).
    virtual void contentOperation(const ContentBean& note, const QString& operation, int index) = 0;
    /// Sends a note whose upload failed again.
    virtual void fileReUpload(const ContentBean& note) = 0;
    /// Opens the note's detail (the card's single tap on its body).
    virtual void openNote(const ContentBean& note) = 0;
    /// Opens the detail of `parent` for one of its append records (a tap on the record).
    virtual void openAppendRecord(const ContentBean& parent, const ContentBean& record) {
        (void)record;
        openNote(parent);
    }
    /// A warning toast of the card ("请先上传笔记", "请先将语音转写后再操作").
    virtual void warn(const QString& text) = 0;
    /// A link or map URL the card wants opened; only http and https ever arrive here.
    virtual void openUrl(const QString& url) = 0;
};

}  // namespace vorlen::notes::cards
