/*
 * Routes a note's action by its value: the append dialog and the file append are handled here
 * through the entries object, and other values go on to the next port, so ports can be chained.
 */
#include "notes/composer/append/ui/append_action_ports.h"

#include "notes/composer/append/ui/append_record_entries.h"

namespace vorlen::notes {

AppendActionPorts::AppendActionPorts(AppendRecordEntries* entries, std::function<QWidget*()> host,
                                     NoteActionPorts* next)
    : _entries(entries), _host(std::move(host)), _next(next) {}

// The two values handled here are not forwarded, even when the entries object is gone; the result
// is then false.
QCoro::Task<bool> AppendActionPorts::run(QString value, ContentBean note, ActionArgs args) {
    if (value == QLatin1String("append")) {
        if (_entries) {
            QWidget* page = _host ? _host() : nullptr;
            QWidget* host = page ? page->window() : nullptr;
            // The dialog is awaited, yet its outcome is not reported: false comes back however it
            // ended.
            QCoro::Task<> shown = _entries->showAppendRecordDialog(host, std::move(note));
            co_await std::move(shown);
        }
        co_return false;
    }
    if (value == QLatin1String("appendFile")) {
        if (!_entries) {
            co_return false;
        }
        QCoro::Task<bool> appended = _entries->selectAppendFile(std::move(note));
        co_return co_await std::move(appended);
    }
    if (_next) {
        QCoro::Task<bool> forwarded = _next->run(std::move(value), std::move(note), std::move(args));
        co_return co_await std::move(forwarded);
    }
    co_return false;
}

}  // namespace vorlen::notes
