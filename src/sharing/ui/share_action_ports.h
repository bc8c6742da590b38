#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "notes/operations/note_action_ports.h"
#include "sharing/ui/share_helper.h"

namespace vorlen::sharing {

/// The note menu's "share": the share picture dialog over the page's window; every other action
/// goes on to `next` when given.
class ShareActionPorts final : public notes::NoteActionPorts {
public:
    ShareActionPorts(ShareServices services, std::function<QWidget*()> host, notes::NoteActionPorts* next);

    QCoro::Task<bool> run(QString value, ContentBean note, notes::ActionArgs args) override;

private:
    ShareServices _services;
    std::function<QWidget*()> _host;
    notes::NoteActionPorts* _next;
};

}  // namespace vorlen::sharing
