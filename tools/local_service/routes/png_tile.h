#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace vorlen::local {

/// A small opaque PNG of `size` square pixels in one colour; the service has no image library.
[[nodiscard]] QByteArray solidPng(int size, quint32 rgb);
/// A colour that follows from `name`, so that each served picture looks its own.
[[nodiscard]] quint32 colourOfName(const QString& name);

}  // namespace vorlen::local
