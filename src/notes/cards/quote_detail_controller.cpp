/*
 * Keeps the quotes dialog's two note lists and its current tab, and refreshes single entries while
 * the dialog is open. The constructor subscribes to page updates, but the lists stay empty until
 * start() runs the queries. An update event supplies just a key; the note itself is read again
 * through the quote helper and replaces the copies in both lists. The look-up class at the end
 * forwards mention requests to the same helper and to its callbacks.
 */
#include "notes/cards/quote_detail_controller.h"

#include <QVariant>

#include "foundation/event_names.h"
#include "notes/quote_helper.h"

namespace vorlen::notes::cards {
namespace {

// The id stands in when unique_id is missing or empty. onRelatePageUpdate() reads the event's
// fields in the same order, and the two must agree or an edited note is not found in the lists.
QString keyOf(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    return uid.isEmpty() ? note.id.value_or(QString()) : uid;
}

}  // namespace

QuoteDetailController::QuoteDetailController(QuoteHelper& quotes, ContentBean note, QuoteType firstTab,
                                             EventBus& bus, QObject* parent)
    : QObject(parent), _quotes(quotes), _note(std::move(note)), _firstTab(firstTab), _bus(bus) {
    _listener = onEvent(
        bus::relatePageUpdate, this, [this](const QJsonObject& n) { onRelatePageUpdate(n); }, _bus);
}

QuoteDetailController::~QuoteDetailController() {
    // The handler captures this, so the subscription must not outlive the object.
    _bus.off(bus::relatePageUpdate.key(), _listener);
}

void QuoteDetailController::start() {
    // The tab is settled in two steps. With 3 quoted notes, none quoting and byQuote as first tab,
    // the first block moves to quote and the second is skipped. With 3 and 2, the first block also
    // picks quote, as the other list is still empty, and the second restores byQuote. If both
    // queries are empty, the first tab stays.
    _tab = _firstTab;
    const QString uid = _note.unique_id.value_or(QString());
    const QList<ContentBean> quoted = _quotes.queryQuoteList(uid);
    if (!quoted.isEmpty()) {
        _quoteList = quoted;
        _tab = _byQuoteList.isEmpty() ? QuoteType::quote : _firstTab;
    }
    const QList<ContentBean> quoting = _quotes.queryByQuoteList(uid);
    if (!quoting.isEmpty()) {
        _byQuoteList = quoting;
        _tab = _quoteList.isEmpty() ? QuoteType::byQuote : _firstTab;
    }
    Q_EMIT changed();
}

void QuoteDetailController::setCurrentTab(QuoteType tab) {
    if (_tab != tab) {
        _tab = tab;
        Q_EMIT changed();
    }
}

QString QuoteDetailController::segmentLabel(QuoteType tab) const {
    return tab == QuoteType::quote ? QStringLiteral("引用(%1)").arg(_quoteList.size())
                                   : QStringLiteral("被引用(%1)").arg(_byQuoteList.size());
}

QString QuoteDetailController::title() const {
    if (segmented()) {
        return segmentLabel(_tab);
    }
    return _tab == QuoteType::quote ? QStringLiteral("引用详情(%1)").arg(_quoteList.size())
                                    : QStringLiteral("被引用详情(%1)").arg(_byQuoteList.size());
}

void QuoteDetailController::setEditing(const QString& key, bool editing) {
    // The same note can be in both lists, so the search does not stop at a match. While the flag
    // is true, onRelatePageUpdate() leaves the entry alone; it has to be cleared before an update
    // event can bring in the stored version.
    for (QList<ContentBean>* list : {&_quoteList, &_byQuoteList}) {
        for (ContentBean& n : *list) {
            if (keyOf(n) == key) {
                n.isEdit = editing;
            }
        }
    }
    Q_EMIT changed();
}

void QuoteDetailController::onRelatePageUpdate(const QJsonObject& json) {
    QString key = json.value(QStringLiteral("unique_id")).toString();
    if (key.isEmpty()) {
        key = json.value(QStringLiteral("id")).toString();
    }
    if (key.isEmpty()) {
        return;
    }
    // The first match speaks for both lists, because setEditing() marks each copy alike. The
    // pointer refers into a list and is read only before the entries are replaced below.
    const ContentBean* found = nullptr;
    for (const QList<ContentBean>* list : {&_quoteList, &_byQuoteList}) {
        for (const ContentBean& n : *list) {
            if (keyOf(n) == key) {
                found = &n;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    // A note still open in its edit panel keeps what the user types.
    if (!found || found->isEdit.value_or(false)) {
        return;
    }
    // When the helper has no such note, the entry shown stays as it was and no change is
    // announced.
    std::optional<ContentBean> fresh = _quotes.note(key);
    if (!fresh) {
        return;
    }
    fresh->isEdit = false;
    for (QList<ContentBean>* list : {&_quoteList, &_byQuoteList}) {
        for (ContentBean& n : *list) {
            if (keyOf(n) == key) {
                n = *fresh;
            }
        }
    }
    Q_EMIT changed();
}

QuoteMentionLookup::QuoteMentionLookup(QuoteHelper& quotes,
                                       std::function<void(const ContentBean&)> showQuotes,
                                       std::function<void()> reportLook)
    : _quotes(quotes), _showQuotes(std::move(showQuotes)), _reportLook(std::move(reportLook)) {}

QCoro::Task<QList<QJsonObject>> QuoteMentionLookup::notesByUniqueId(QString uniqueId) {
    // Nothing is awaited here; the rows are already at hand when the task returns them.
    co_return _quotes.noteRows(uniqueId);
}

void QuoteMentionLookup::showQuoteDetail(const QJsonObject& noteRow) {
    // A row that cannot be read as a note opens no dialog and is dropped silently.
    ReadResult<ContentBean> note = ContentBean::fromJson(noteRow);
    if (note && _showQuotes) {
        _showQuotes(note.value());
    }
}

void QuoteMentionLookup::reportLookReference() {
    if (_reportLook) {
        _reportLook();
    }
}

}  // namespace vorlen::notes::cards
