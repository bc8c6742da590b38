#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <vector>

#include "vl_block_list.pb.h"

namespace vorlen::local {

/// The notes the service accepted and the answers scripted per note, for the note routes.
struct NoteServiceState {
    struct Accepted {
        QString path;
        QByteArray body;
        QJsonObject json;
    };
    /// Envelope code to answer, keyed by "<path>:<unique id>" or by the unique id alone (200
    /// when not scripted); 500 answers with HTTP status 500.
    QHash<QString, int> scripted;
    QList<Accepted> accepted;
    /// Notes that "/v1/pull/block" pages through, by update time.
    std::vector<vl_block_list::VlBlockList::VlBlockItem> pullStore;
};

}  // namespace vorlen::local
