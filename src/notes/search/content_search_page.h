/*
 * Adapts a ContentController to the SearchPage interface by forwarding each call and keeping no
 * search state of its own. The controller is held weakly: once it is destroyed, setters do nothing
 * and getters return neutral values such as 0, false or an empty string. The one thing managed
 * here is the connection behind the announce listener, which is replaced with each new listener
 * and cut in the destructor.
 */
#pragma once

#include <QPointer>

#include <functional>

#include "notes/content_controller.h"
#include "notes/search/search_page.h"

namespace vorlen::notes {

/// The notes page controller as the search views reach it: the box text, the conditions and
/// the calendar day are the controller's own.
class ContentSearchPage final : public SearchPage {
public:
    explicit ContentSearchPage(ContentController& page) : _page(&page) {}
    // The connection's context is the controller, which may outlive this adapter, so without this
    // the listener would still be called after the adapter is gone.
    ~ContentSearchPage() override { QObject::disconnect(_announce); }
    ContentSearchPage(const ContentSearchPage&) = delete;
    ContentSearchPage& operator=(const ContentSearchPage&) = delete;

    /// Called whenever the calendar day is set, cleared or re-announced (the heatmap listens).
    void setAnnounceListener(std::function<void()> listener) {
        // The old connection goes first, so at most one listener is attached. An empty function
        // therefore just removes the current one.
        QObject::disconnect(_announce);
        if (_page && listener) {
            _announce = QObject::connect(_page, &ContentController::calendarDayAnnounced, _page,
                                         [listener = std::move(listener)] { listener(); });
        }
    }

    [[nodiscard]] QString searchText() const override { return _page ? _page->searchBoxText() : QString(); }
    void setSearchText(const QString& text) override {
        if (_page) {
            _page->setSearchBoxText(text);
        }
    }
    void setSearchCondition(const SearchSelectResult& r) override {
        if (_page) {
            _page->setSearchCondition(r.startTime, r.endTime, r.noTag, r.noFolder);
        }
    }
    void clearSearchCondition() override {
        if (_page) {
            _page->clearSearchCondition();
        }
    }
    // Returns 0 when the controller is gone. NoteHeatmapModel reads 0 for both bounds as no time
    // condition and leaves all days enabled.
    [[nodiscard]] qint64 conditionStart() const override { return _page ? _page->conditionStartTime() : 0; }
    [[nodiscard]] qint64 conditionEnd() const override { return _page ? _page->conditionEndTime() : 0; }
    [[nodiscard]] bool noTagCondition() const override { return _page && _page->isNoTag(); }
    [[nodiscard]] bool noFolderCondition() const override { return _page && _page->isNoFolder(); }

    void resetPage(bool clearTag) override {
        if (_page) {
            _page->resetPage(clearTag);
        }
    }
    void reloadFirstPage() override {
        if (_page) {
            _page->getPagedNoteData(false);
        }
    }
    void refreshViews() override {
        if (_page) {
            _page->hostUpdate();
        }
    }

    [[nodiscard]] ElementEvent listFilter() const override {
        return _page ? _page->selectMenu() : ElementEvent::mainBtn;
    }
    [[nodiscard]] std::optional<ElementEvent> subMenuType() const override {
        return _page ? _page->selectSubMenu() : std::nullopt;
    }
    void subMenuCallBack(std::optional<ElementEvent> type) override {
        if (_page) {
            _page->subMenuCallBack(type);
        }
    }
    [[nodiscard]] QStringList currentBlockTypes() const override {
        return _page ? _page->getCurrentBlockTypes() : QStringList();
    }
    [[nodiscard]] bool shouldFilterByFolder() const override {
        return _page && _page->shouldFilterByFolder();
    }
    [[nodiscard]] qint64 currentFolderId() const override { return _page ? _page->getCurrentFolderId() : 0; }
    [[nodiscard]] QString tagFilter() const override { return _page ? _page->actionTagName() : QString(); }

    [[nodiscard]] std::optional<QDate> calendarDay() const override {
        return _page ? _page->calendarDay() : std::nullopt;
    }
    void setCalendarDay(std::optional<QDate> day) override {
        if (_page) {
            _page->setCalendarDay(day);
        }
    }

private:
    // QPointer resets itself when the controller is destroyed, which is what the null checks above
    // rely on.
    QPointer<ContentController> _page;
    QMetaObject::Connection _announce;
};

}  // namespace vorlen::notes
