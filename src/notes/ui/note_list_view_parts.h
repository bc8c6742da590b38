#pragma once

// What the files of `NoteListView` share besides its class: the arbiter of the pressed card, the
// bounds of its layout cache and how a note is keyed. The row state itself is the class's own
// (note_list_view.h); note_list_view_rows.cpp keeps it, the pointer, paint, drop and action files
// read it from there.

#include <QPointer>
#include <QString>

#include "editor/card_tap_arbiter.h"
#include "models/content_bean.h"
#include "notes/card_provider.h"

namespace vorlen::notes::ui {

/// The arbiter every cached document's embeds ask: the provider of the card being pressed. One
/// for the process, because documents keep the pointer they were built with for their lifetime
/// and may outlive the list that built them; each press names its card before the embeds see it.
class CardArbiter final : public editor::CardTapArbiter {
public:
    static CardArbiter& shared() {
        static CardArbiter arbiter;
        return arbiter;
    }
    bool tryConsumeCardEmbedTap() override { return current ? current->tryConsumeCardEmbedTap() : true; }
    QPointer<CardProvider> current;
};

namespace list_rows {

constexpr int kMaxLayouts = 512;
// What the cards prepared between frames may take of one turn of the event loop.
constexpr qint64 kPrefetchSliceMs = 4;

/// The key a note's height, state and layout are kept under: its unique id, else its id.
inline QString noteKey(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    return uid.isEmpty() ? note.id.value_or(QString()) : uid;
}

}  // namespace list_rows

}  // namespace vorlen::notes::ui
