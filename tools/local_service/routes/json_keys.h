#pragma once

#include <QByteArray>
#include <QList>

namespace vorlen::local {

/// The keys of a JSON object's top level, in the order the text writes them (routes that check
/// the order a client sends).
QList<QByteArray> topLevelKeys(const QByteArray& json);

}  // namespace vorlen::local
