#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace vorlen::editor {

/// A typeset formula: its size, baseline and painting.
class MathLayout final {
public:
    struct Data;
    explicit MathLayout(std::shared_ptr<const Data> data) : _data(std::move(data)) {}

    [[nodiscard]] QSizeF size() const;
    /// Distance from the top to the baseline.
    [[nodiscard]] double ascent() const;
    void paint(QPainter& painter, QPointF topLeft, const QColor& color) const;

private:
    std::shared_ptr<const Data> _data;
};

/// Typesets TeX math (fractions, roots, scripts, big operators with limits, \left…\right,
/// matrices, \text and the font commands, Greek and symbols, spacing) with an OpenType math font.
class MathTypesetter final {
public:
    struct Result {
        std::optional<MathLayout> layout;
        QString error;  // the parse error when there is no layout
    };
    /// `display`: display style (limits above and below, full-size fractions).
    [[nodiscard]] static Result typeset(const QString& tex, double pixelSize, bool display = true);
    /// The math font family in use (the first installed of the families we know).
    [[nodiscard]] static QString mathFontFamily();
};

}  // namespace vorlen::editor
