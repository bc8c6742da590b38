#pragma once

#include <QString>

namespace vorlen::editor {

/// The icon of an attached file by its type (extension without the dot).
class SvgPath final {
public:
    [[nodiscard]] static bool isArchive(const QString& type);
    [[nodiscard]] static QString getSvgPath(const QString& type);
};

}  // namespace vorlen::editor
