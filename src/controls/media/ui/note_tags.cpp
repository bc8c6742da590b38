/*
 * Decides which state marks a note header shows, paints the small tags, and keeps the draft tag in
 * step with the stored drafts. A change event for the draft table leads to a deferred load, the
 * load asks the store about the current note, and the answer sets both the tag's visibility and
 * the slot's fixed size. A left click while a draft exists hands the note to one of three edit
 * callbacks.
 */
#include "controls/media/ui/note_tags.h"

#include "controls/media/note_draft_store.h"
#include "foundation/event_names.h"
#include "foundation/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace vorlen::controls {

NoteHeaderTags NoteHeaderTags::forNote(const ContentBean& note) {
    NoteHeaderTags tags;
    tags.pending = note.isUploadSuccess == UploadStatusType::uploading ||
                   note.isUploadSuccess == UploadStatusType::notUpload;
    tags.resend = note.isUploadSuccess == UploadStatusType::uploadFail;
    tags.draftSlot = !tags.pending && !tags.resend;
    return tags;
}

NoteStateTag::NoteStateTag(Kind kind, QWidget* parent) : QWidget(parent), _kind(kind) {
    setFixedSize(sizeHint());
}

QString NoteStateTag::text() const {
    return _kind == Kind::waitingUpdate ? QStringLiteral("待同步") : QStringLiteral("有草稿");
}

QSize NoteStateTag::sizeHint() const {
    const int textWidth = QFontMetrics(Theme::current().font(12)).horizontalAdvance(text());
    // Six pixels of padding stand on either side, and the clock adds 12 plus a gap of 3. A text 36
    // wide gives 48 for a draft tag and 63 for a waiting one. paintEvent steps x by the same
    // figures, so change them together.
    return {textWidth + 12 + (_kind == Kind::waitingUpdate ? 12 + 3 : 0), 20};
}

void NoteStateTag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = Theme::current().colors;
    p.setPen(Qt::NoPen);
    p.setBrush(colors.fieldBackground);
    p.drawRoundedRect(rect(), 4, 4);
    double x = 6;
    if (_kind == Kind::waitingUpdate) {
        // A small clock.
        const QRectF mark(x, height() / 2.0 - 6, 12, 12);
        p.setPen(QPen(colors.secondaryText, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        p.drawLine(mark.center(), QPointF(mark.center().x(), mark.top() + 3));
        p.drawLine(mark.center(), QPointF(mark.right() - 3, mark.center().y()));
        x += 15;
    }
    p.setPen(colors.secondaryText);
    p.setFont(Theme::current().font(12));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

NoteDraftTagSlot::NoteDraftTagSlot(ContentBean note, NoteDraftStore* store, Actions actions, QWidget* parent)
    : QWidget(parent), _note(std::move(note)), _store(store), _actions(std::move(actions)) {
    _tag = new NoteStateTag(NoteStateTag::Kind::hasDraft, this);
    _tag->hide();
    setCursor(Qt::PointingHandCursor);
    setFixedSize(0, 0);
    // The change isn't matched against this note's id, so a write to another note's draft also
    // causes a reload here.
    onEvent(bus::dbDataChange, this, [this](const QVariantMap& change) {
        if (change.value(QStringLiteral("table")).toString() == QLatin1String("noteDrafts")) {
            scheduleLoad();
        }
    });
    scheduleLoad();  // after the first frame
}

void NoteDraftTagSlot::setNote(const ContentBean& note) {
    // A missing id counts as an empty one, so two notes without ids are taken as the same. _note
    // is replaced either way, because the click handler passes it on.
    const bool other = note.unique_id.value_or(QString()) != _note.unique_id.value_or(QString());
    _note = note;
    if (other) {
        loadDraftPresence();
    }
}

void NoteDraftTagSlot::scheduleLoad() {
    // Several changes before the event loop runs again end in a single read of the store.
    if (_loadScheduled) {
        return;
    }
    _loadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the read, so a change raised during it can schedule another.
        _loadScheduled = false;
        loadDraftPresence();
    });
}

void NoteDraftTagSlot::loadDraftPresence() {
    const QString uniqueId = _note.unique_id.value_or(QString());
    bool has = false;
    if (!uniqueId.isEmpty() && _store) {
        const std::optional<NoteDraftModel> draft = _store->getByNoteId(uniqueId);
        has = draft && !draft->isEmpty();
    }
    if (has == _hasDraft) {
        return;
    }
    _hasDraft = has;
    _tag->setVisible(has);
    setFixedSize(has ? _tag->sizeHint() : QSize(0, 0));
    updateGeometry();
}

QSize NoteDraftTagSlot::sizeHint() const {
    return _hasDraft ? _tag->sizeHint() : QSize(0, 0);
}

void NoteDraftTagSlot::mouseReleaseEvent(QMouseEvent* event) {
    if (!_hasDraft || event->button() != Qt::LeftButton) {
        return;
    }
    event->accept();
    // The detail pane is tested first, so a vault note shown there goes to editRelatedNote. An
    // unset callback ends the click; the next branch isn't tried.
    if (_actions.relatedNotesInDetailPage) {
        if (_actions.editRelatedNote) {
            _actions.editRelatedNote(_note);
        }
    } else if (_note.isVault.value_or(0) == 1) {
        if (_actions.editVaultNote) {
            _actions.editVaultNote(_note);
        }
    } else if (_actions.editInList) {
        _actions.editInList(_note);
    }
}

}  // namespace vorlen::controls
