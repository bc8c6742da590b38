#pragma once

#include <QRect>

class QWidget;

namespace vorlen::controls {

/// Where the main window draws its minimise, maximise and close buttons over the pages (the
/// window has no system title bar): its top-right corner. Pages keep their controls out of it.
struct WindowButtonsReserve final {
    /// The buttons' own box: three 35 × 24 buttons 5 apart, 6 from the right, 4 from the top.
    static constexpr int kButtonsWidth = 115;
    static constexpr int kButtonsHeight = 24;
    static constexpr int kRight = 6;
    static constexpr int kTop = 4;
    /// Room kept around the box so that a control beside it is not flush with it.
    static constexpr int kGap = 8;

    /// The buttons' box in a window `windowWidth` wide.
    [[nodiscard]] static QRect buttons(int windowWidth);
    /// The kept-out area: the box with the gap to its left and below it, up to the right edge.
    [[nodiscard]] static QRect area(int windowWidth);

    /// Keeps the controls of `header` (a row whose layout is a box layout) left of the area or
    /// below it, at every width: while the header reaches into the area, its layout's right
    /// margin grows by the overlap and shrinks back when the header moves away from it.
    static void keepClear(QWidget* header);
};

}  // namespace vorlen::controls
