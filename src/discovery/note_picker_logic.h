#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>

#include "models/content_bean.h"

namespace vorlen::discovery {

struct NotePickerDeps {
    /// One page of the server's note search for a keyword (empty: all notes); an empty page on
    /// any failure or time-out.
    std::function<QCoro::Task<QList<ContentBean>>(QString keyword, int page, int size)> search;
};

/// The state of the note picker a theme page imports notes with: the notes of the server's
/// search page by page (20 a page, the next one while the last was full), filtered by the
/// keyword typed 350 ms before, and the ticked notes in ticking order. Notes the theme already
/// holds start ticked and cannot be unticked. An answer is used only while no later request has
/// started and the keyword is unchanged.
class NotePickerLogic final : public QObject {
    Q_OBJECT

public:
    static constexpr int kPageSize = 20;
    static constexpr int kSearchDelayMs = 350;

    NotePickerLogic(QStringList linkedIds, NotePickerDeps deps, QObject* parent = nullptr);
    ~NotePickerLogic() override;

    /// The first page (once, as the picker opens).
    void start();
    /// Asks for the next page, or (`refresh`) the first page again.
    QCoro::Task<> loadNotes(bool refresh = false);
    /// A change of the search box: the keyword is taken `kSearchDelayMs` after the last one.
    void search(const QString& text);
    /// Ticks or unticks a note; linked notes and notes without unique id are ignored.
    void toggle(const ContentBean& note);

    [[nodiscard]] const QList<ContentBean>& notes() const { return _notes; }
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool hasMore() const { return _hasMore; }
    [[nodiscard]] QString keyword() const { return _keyword; }
    [[nodiscard]] int nextPage() const { return _page; }
    [[nodiscard]] bool isLinked(const QString& uid) const { return _linked.contains(uid); }
    [[nodiscard]] bool isSelected(const QString& uid) const { return _selected.contains(uid); }
    /// The ticked notes that the theme does not hold yet, in ticking order.
    [[nodiscard]] QStringList newIds() const;

Q_SIGNALS:
    void changed();

private:
    QStringList _linked;
    NotePickerDeps _deps;
    QList<ContentBean> _notes;
    QStringList _selected;
    QTimer _debounce;
    QString _typed;
    bool _loading = false;
    bool _hasMore = true;
    bool _pendingRefresh = false;
    int _page = 1;
    int _requestSerial = 0;
    QString _keyword;
};

}  // namespace vorlen::discovery
