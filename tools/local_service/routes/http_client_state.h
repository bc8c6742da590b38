#pragma once

#include <QList>
#include <QtGlobal>

namespace vorlen::local {

/// What the API client's test answers have written: for each "/v1/test/body" answer, in the
/// order they began, the size of every part of its body handed to the connection so far. A test
/// awaits a part here instead of guessing how long the service takes to send it.
struct HttpClientState {
    QList<QList<qint64>> bodyParts;
};

}  // namespace vorlen::local
