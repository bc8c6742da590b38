#pragma once

#include <QJsonObject>
#include <QTextBlockFormat>
#include <QTextCharFormat>

namespace vorlen::editor {

/// Qt formats drawn for Delta attributes; the raw attributes ride along in a user property.
class MirrorFormats final {
public:
    /// Base text size in pixels (the body font size times the text scale).
    static void setBaseFontSize(double px);
    [[nodiscard]] static double baseFontSize();

    [[nodiscard]] static QTextCharFormat charFormat(const QJsonObject& attrs);
    /// The line's format from the attributes of its line break.
    [[nodiscard]] static QTextBlockFormat blockFormat(const QJsonObject& lineAttrs);
    /// The character format a line's text takes from its line attributes (heading size, code).
    static void applyLineStyle(QTextCharFormat& format, const QJsonObject& lineAttrs);
    /// Left margin of list items per indent step and for the marker.
    static constexpr int kIndentStep = 24;
    static constexpr int kListMarkerWidth = 22;
};

}  // namespace vorlen::editor
