#pragma once

#include <QPointer>

#include <functional>

#include "notes/content_controller.h"
#include "notes/search/search_page.h"

namespace vorlen::notes {

/// The notes page controller as the search views reach it. The box text, the conditions and the
/// calendar day are mirrored here because the controller offers setters for them only.
class ContentSearchPage final : public SearchPage {
public:
    explicit ContentSearchPage(ContentController& page) : _page(&page) {}

    /// Called whenever the calendar day is set, cleared or re-announced (the heatmap listens).
    void setAnnounceListener(std::function<void()> listener) { _announce = std::move(listener); }

    [[nodiscard]] QString searchText() const override { return _text; }
    void setSearchText(const QString& text) override {
        _text = text;
        if (_page) {
            _page->setSearchBoxText(text);
        }
    }
    void setSearchCondition(const SearchSelectResult& r) override {
        _noTag = _noTag || r.noTag;
        _noFolder = _noFolder || r.noFolder;
        if (r.startTime > 0 && r.endTime > 0) {
            _start = r.startTime;
            _end = r.endTime;
        }
        if (_page) {
            _page->setSearchCondition(r.startTime, r.endTime, r.noTag, r.noFolder);
        }
        if (r.startTime > 0 && r.endTime > 0) {
            announce();
        }
    }
    void clearSearchCondition() override {
        _noTag = _noFolder = false;
        _start = _end = 0;
        if (_page) {
            _page->clearSearchCondition();
        }
        announce();
    }
    [[nodiscard]] qint64 conditionStart() const override { return _start; }
    [[nodiscard]] qint64 conditionEnd() const override { return _end; }
    [[nodiscard]] bool noTagCondition() const override { return _noTag; }
    [[nodiscard]] bool noFolderCondition() const override { return _noFolder; }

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

    [[nodiscard]] std::optional<QDate> calendarDay() const override { return _day; }
    void setCalendarDay(std::optional<QDate> day) override {
        _day = day;
        if (_page) {
            _page->setCalendarDay(day);
        }
        announce();
    }

private:
    void announce() {
        if (_announce) {
            _announce();
        }
    }

    QPointer<ContentController> _page;
    std::function<void()> _announce;
    QString _text;
    bool _noTag = false;
    bool _noFolder = false;
    qint64 _start = 0;
    qint64 _end = 0;
    std::optional<QDate> _day;
};

}  // namespace vorlen::notes
