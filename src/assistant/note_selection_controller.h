#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "assistant/dialogue_models.h"
#include "models/content_bean.h"

namespace vorlen::assistant {

/// The note selection's list: the server search page by page, a search text, and the chosen
/// notes. Each load has a generation: a refresh voids the next pages still under way, so
/// overlapping loads never list a note twice.
class NoteSelectionController final : public QObject {
    Q_OBJECT

public:
    static constexpr int kPageSize = 20;
    /// One page of the server search: keyword, page, size; none when the search failed.
    using Search =
        std::function<QCoro::Task<std::optional<QList<ContentBean>>>(QString keyword, int page, int size)>;

    explicit NoteSelectionController(Search search, QObject* parent = nullptr);

    void onInit();
    QCoro::Task<> loadNotes(bool isRefresh = false);
    void searchNotes(const QString& text);
    void clearSearch();
    void initWithPreSelectedNotes(const QStringList& ids);
    void toggleNoteSelection(const ContentBean& note);
    [[nodiscard]] bool isNoteSelected(const ContentBean& note) const;
    [[nodiscard]] ContentAnalysiList getSelectedContentAnalysi() const;

    [[nodiscard]] const QList<ContentBean>& notes() const { return _notes; }
    [[nodiscard]] const QList<ContentBean>& selectedNotes() const { return _selected; }
    [[nodiscard]] bool isLoading() const { return _loading > 0; }
    [[nodiscard]] bool hasMore() const { return _hasMore; }
    [[nodiscard]] int page() const { return _page; }
    [[nodiscard]] const QString& keyword() const { return _keyword; }
    /// The search field's text, kept with the controller for a later opening.
    [[nodiscard]] const QString& searchText() const { return _searchText; }
    void setSearchText(const QString& text) { _searchText = text; }
    /// How many page requests were made (a search typed quickly asks once).
    [[nodiscard]] int requests() const { return _requests; }

Q_SIGNALS:
    void changed();
    void selectionChanged();
    /// A load ended: whether it was a refresh, and whether more may follow.
    void loaded(bool refresh, bool more);
    /// A load's search failed (the list is kept as it was).
    void loadFailed(bool refresh);

private:
    void applyPreSelection();

    Search _search;
    QList<ContentBean> _notes;
    QList<ContentBean> _selected;
    int _loading = 0;
    bool _hasMore = true;
    int _page = 1;
    QString _keyword;
    QString _searchText;
    std::optional<QStringList> _pendingPreSelection;
    quint64 _generation = 0;
    int _requests = 0;
};

}  // namespace vorlen::assistant
