#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "editor/mention_tap.h"
#include "foundation/event_bus.h"
#include "models/content_bean.h"

namespace vorlen::notes {
class QuoteHelper;
}

namespace vorlen::notes::cards {

/// The two lists of the quotes dialog.
enum class QuoteType { quote, byQuote };

/// The quotes dialog's state: the notes a note quotes and those quoting it, the tab shown, its
/// title, and the stored version of a note edited inside it.
class QuoteDetailController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)

public:
    QuoteDetailController(QuoteHelper& quotes, ContentBean note, QuoteType firstTab, EventBus& bus,
                          QObject* parent = nullptr);
    ~QuoteDetailController() override;

    /// Runs both queries; a tab with nothing moves to the other when that one has notes.
    void start();
    [[nodiscard]] QuoteType currentTab() const { return _tab; }
    void setCurrentTab(QuoteType tab);
    [[nodiscard]] const QList<ContentBean>& quoteList() const { return _quoteList; }
    [[nodiscard]] const QList<ContentBean>& byQuoteList() const { return _byQuoteList; }
    [[nodiscard]] const QList<ContentBean>& shownList() const {
        return _tab == QuoteType::quote ? _quoteList : _byQuoteList;
    }
    /// Both lists have notes: the two segments are shown instead of a title.
    [[nodiscard]] bool segmented() const { return !_quoteList.isEmpty() && !_byQuoteList.isEmpty(); }
    /// "引用详情(n)" or "被引用详情(n)"; the segment labels when segmented.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString segmentLabel(QuoteType tab) const;
    /// A note of the dialog was edited inline: its stored version replaces it in both lists.
    void onRelatePageUpdate(const QJsonObject& note);
    /// Marks an entry as being edited inline (the dialog then shows its edit panel).
    void setEditing(const QString& key, bool editing);

Q_SIGNALS:
    void changed();

private:
    QuoteHelper& _quotes;
    ContentBean _note;
    QuoteType _firstTab;
    QuoteType _tab = QuoteType::byQuote;
    EventBus& _bus;
    EventBus::ListenerId _listener = 0;
    QList<ContentBean> _quoteList;
    QList<ContentBean> _byQuoteList;
};

/// The mention embeds' look-ups over the quote relations: the rows of a mentioned note, and the
/// quotes dialog opened on its quotes.
class QuoteMentionLookup final : public editor::MentionNoteLookup {
public:
    QuoteMentionLookup(QuoteHelper& quotes, std::function<void(const ContentBean&)> showQuotes,
                       std::function<void()> reportLook = {});
    QCoro::Task<QList<QJsonObject>> notesByUniqueId(QString uniqueId) override;
    void showQuoteDetail(const QJsonObject& noteRow) override;
    void reportLookReference() override;

private:
    QuoteHelper& _quotes;
    std::function<void(const ContentBean&)> _showQuotes;
    std::function<void()> _reportLook;
};

}  // namespace vorlen::notes::cards
