#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "notes/operations/note_action_ports.h"

namespace vorlen::notes {

class AppendRecordEntries;

/// The note operations' "append" (the append-record dialog over the page) and "appendFile"
/// (one picked file appended at once); every other action goes on to `next` when given.
class AppendActionPorts final : public NoteActionPorts {
public:
    /// `host` gives the widget whose window holds the dialog.
    AppendActionPorts(AppendRecordEntries* entries, std::function<QWidget*()> host,
                      NoteActionPorts* next = nullptr);

    QCoro::Task<bool> run(QString value, ContentBean note, ActionArgs args) override;

private:
    QPointer<AppendRecordEntries> _entries;
    std::function<QWidget*()> _host;
    NoteActionPorts* _next;
};

}  // namespace vorlen::notes
