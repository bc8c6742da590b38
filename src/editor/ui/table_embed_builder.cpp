/*
 * Lays out a table's Markdown cells, paints them under a title bar with a copy button, and scrolls
 * the body sideways when the columns are too wide. makeTableEmbed parses the data and returns
 * either the table view or an error box. In the table view, size() runs the layout that fixes the
 * column widths, row heights and content width; painting, hit tests and scrolling all read those
 * results, so size() must come first. Dragging and the wheel both end in setOffset, which keeps
 * the scroll position in range. The original JSON is kept beside the parsed table because copying
 * converts it to Markdown.
 */
#include "editor/ui/table_embed_builder.h"

#include "editor/delta_to_markdown.h"
#include "editor/embed_catalogue.h"
#include "editor/ui/mirror_formats.h"
#include "foundation/outside_markdown_document.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <memory>

namespace vorlen::editor {

namespace {

// The least height of the title bar; titleHeight() raises it for large text.
constexpr double kTitleHeight = 32;
constexpr double kCellPadX = 10;
constexpr double kCellPadY = 6;
constexpr double kFontPx = 13;
// The strip under an overflowing body that holds the sideways scroll bar.
constexpr double kBarStrip = 10;
constexpr double kBarThickness = 6;
constexpr double kMinThumb = 24;
// Pixels per wheel notch (120 units): three lines of text.
constexpr double kWheelStep = 60;
const QColor kLine = Theme::current().colors.editorPopupBorder;
const QColor kGrey = Theme::current().colors.editorTableStripe;

// Why table data cannot be read, for the error box.
QString tableError(const QJsonValue& data) {
    // Called after TableData::fromJson has refused the data, to find a reason. It tests for a JSON
    // syntax error, then for a value that is not a map; the text "[1]" parses but is reported as
    // "not a map". The last message is reached by elimination, without looking at the cells.
    QJsonValue v = data;
    if (v.isString()) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &err);
        if (err.error != QJsonParseError::NoError) {
            return err.errorString();
        }
        if (!doc.isObject()) {
            return QStringLiteral("not a map");
        }
        v = doc.object();
    }
    if (!v.isObject()) {
        return QStringLiteral("not a map");
    }
    return QStringLiteral("a cell is not text");
}

/// One laid-out cell: Markdown text shrunk to its content.
struct Cell {
    // A QTextDocument cannot be copied, so the pointer is shared to let cells be stored in lists
    // by value.
    std::shared_ptr<QTextDocument> doc;
    QSizeF size;
};

/// The table: a fixed title bar over a body that scrolls sideways when its columns are wider
/// than the embed, with a thin scroll bar under it.
class TableEmbedBuilder final : public EmbedPresenter {
public:
    TableEmbedBuilder(QJsonValue data, TableData table, EmbedEnvironment& env)
        : _data(std::move(data)), _table(std::move(table)), _env(env) {}

    QSizeF size(double availableWidth) override {
        const double fontPx = kFontPx * MirrorFormats::textScale();
        const double window = _env.windowWidth ? _env.windowWidth() : 0;
        // The cap follows the window rather than the embed, so one cell may be wider than the
        // view: a 1000-pixel window allows 800 even in a 400-pixel embed. Without a known window
        // width the available width stands in.
        const double cellCap = 0.8 * (window > 0 ? window : availableWidth);
        // Laying out builds a document per cell, so it is repeated only when one of its three
        // inputs changes. The initial -1 values make the first call lay out.
        if (!qFuzzyCompare(availableWidth, _viewWidth) || !qFuzzyCompare(cellCap, _cellCap) ||
            !qFuzzyCompare(fontPx, _fontPx)) {
            layoutCells(availableWidth, cellCap, fontPx);
        }
        // overflows() and bodyHeight() depend on the layout above. With a title of 32 and a body
        // of 50 the height is 84, or 94 when the scroll bar needs its strip.
        return {availableWidth, titleHeight() + bodyHeight() + (overflows() ? kBarStrip : 0) + 2};
    }

    void paint(QPainter& p, const QRectF& r) override {
        const double title = titleHeight();
        p.setPen(Qt::NoPen);
        p.setBrush(_env.skin.complete() ? Theme::current().colors.clear : kGrey);
        // The bar reaches 8 pixels below the title so that its colour lies behind the body's
        // rounded top corners; the body is painted over the rest.
        p.drawRoundedRect(QRectF(r.left(), r.top(), r.width(), title + 8), 6, 6);
        p.setFont(cellFont(false));
        p.setPen(Theme::current().colors.editorMediumText);
        p.drawText(QRectF(r.left() + 10, r.top(), 100, title), Qt::AlignVCenter, QStringLiteral("表格"));
        // The hit rectangles are in the embed's own coordinates, as press() and hover() receive
        // them, so painting shifts them to where the embed stands.
        const QRectF copy = copyRect().translated(r.topLeft());
        p.setPen(_hoverCopy ? Theme::current().colors.editorAccent
                            : Theme::current().colors.editorMediumText);
        p.drawRect(QRectF(copy.left(), copy.center().y() - 5, 8, 10));
        p.drawRect(QRectF(copy.left() + 3, copy.center().y() - 7, 8, 10));
        p.drawText(copy.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("复制"));
        const QRectF body(r.left(), r.top() + title, r.width(), bodyHeight());
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(body, 6, 6);
        // Row fills have square corners and scrolled columns run past the edges; the clip holds
        // both inside the rounded body. The restore() below drops the clip and the shift before
        // the border and the scroll bar are drawn.
        p.setClipPath(clip);
        p.translate(body.left() - _offset, body.top());
        paintRows(p);
        p.restore();
        p.setPen(QPen(lineColor(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        if (overflows()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::current().colors.editorPlaceholder);
            const QRectF track = trackRect().translated(r.topLeft());
            p.drawRoundedRect(track, kBarThickness / 2, kBarThickness / 2);
            p.setBrush(_dragging ? Theme::current().colors.editorHint
                                 : Theme::current().colors.editorScrollHandle);
            p.drawRoundedRect(thumbRect().translated(r.topLeft()), kBarThickness / 2, kBarThickness / 2);
        }
    }

    void hover(std::optional<QPointF> local) override {
        // No position counts as not being over the button, which clears the highlight. A repaint
        // is requested only when the state flips.
        const bool over = local && copyRect().contains(*local);
        if (over != _hoverCopy) {
            _hoverCopy = over;
            requestUpdate(false);
        }
    }
    bool press(QPointF local) override {
        if (copyRect().contains(local)) {
            // A refused tap on the button is still consumed, without copying anything.
            if (!_env.mayTakeTap()) {
                return true;
            }
            QGuiApplication::clipboard()->setText(DeltaToMarkdownConverter::convertTableToMarkdown(_data));
            ToastUtil::showSuccessToast(QStringLiteral("已复制为 Markdown"));
            return true;
        }
        // The whole strip under the body reacts, not just the thinner bar painted in it.
        if (!overflows() || !barStripRect().contains(local)) {
            return false;
        }
        // A press beside the thumb brings the thumb under the pointer, then drags it from there.
        const QRectF thumb = thumbRect();
        if (!thumb.contains(local)) {
            // Subtracting half the thumb's width centres it on the pointer, except near the ends,
            // where setOffset clamps.
            setOffset(offsetForThumbAt(local.x() - thumb.width() / 2));
        }
        _dragging = true;
        // Recorded after the possible jump above, so the drag starts from the new offset.
        _dragStartX = local.x();
        _dragStartOffset = _offset;
        requestUpdate(false);
        return true;
    }
    void move(QPointF local) override {
        if (_dragging) {
            // Computed from the start of the drag and not from the last move, so a pointer that
            // overshoots an end and returns finds the thumb where it left it. With a 400-pixel
            // view of 1000 pixels of content, 10 pixels of pointer travel scroll the body by 25.
            setOffset(_dragStartOffset + (local.x() - _dragStartX) * offsetPerThumbPixel());
        }
    }
    void release(QPointF local) override {
        Q_UNUSED(local);
        if (_dragging) {
            _dragging = false;
            requestUpdate(false);
        }
    }
    bool wheel(QPointF local, QPoint angleDelta, Qt::KeyboardModifiers modifiers) override {
        Q_UNUSED(local);
        int delta = angleDelta.x();
        // A vertical turn scrolls sideways only while Shift is held. Otherwise the event is
        // declined, so that it stays available to the caller.
        if (delta == 0 && (modifiers & Qt::ShiftModifier)) {
            delta = angleDelta.y();
        }
        if (!overflows() || delta == 0) {
            return false;
        }
        // Turning away from the user (positive) moves towards the first columns, as scroll bars do.
        setOffset(_offset - delta * kWheelStep / 120.0);
        // Consumed even at an end of the table, where setOffset changes nothing.
        return true;
    }
    [[nodiscard]] bool isClickable(QPointF local) const override {
        return copyRect().contains(local) || (overflows() && barStripRect().contains(local));
    }
    [[nodiscard]] QString plainText() const override {
        return DeltaToMarkdownConverter::convertTableToMarkdown(_data);
    }

    /// The cell texts as shown, row by row (the header row first when there is one).
    [[nodiscard]] QList<QStringList> shownRows() const {
        // With two headers, a row of "a", "b", "c" is cut to "a", "b", and a row of just "a" gains
        // an empty cell. layoutCells takes its rows from here, so the painted grid is rectangular.
        QList<QStringList> out;
        if (!_table.headers.isEmpty()) {
            out.append(_table.headers);
        }
        const int n = int(_table.headers.size());
        for (QStringList row : _table.rows) {
            // Every body row has exactly one cell per header.
            row = row.mid(0, n);
            while (row.size() < n) {
                row.append(QString());
            }
            out.append(row);
        }
        // Without headers there are no columns, so the result is empty even if body rows exist.
        return n == 0 ? QList<QStringList>{} : out;
    }

    [[nodiscard]] TableScrollState scrollState() const {
        // The thumb is left empty without overflow, since no bar is painted then.
        return {_offset, _contentWidth, _viewWidth, overflows() ? thumbRect() : QRectF(), _hoverCopy};
    }

private:
    // At the base font of 13 the sum is 31, so 32 applies; at double scale it is 26 + 18 = 44.
    [[nodiscard]] double titleHeight() const { return std::max(kTitleHeight, _fontPx + 18); }
    // 56 wide and starting 64 from the right edge, which leaves a margin of 8.
    [[nodiscard]] QRectF copyRect() const { return {_viewWidth - 64, 0, 56, titleHeight()}; }
    // The half pixel of slack keeps a negligible excess from bringing up a scroll bar.
    [[nodiscard]] bool overflows() const { return _contentWidth > _viewWidth + 0.5; }
    [[nodiscard]] double maxOffset() const { return std::max(0.0, _contentWidth - _viewWidth); }
    [[nodiscard]] QRectF barStripRect() const {
        // The 2 extra pixels match those size() adds at the bottom, so the strip reaches the
        // embed's lower edge.
        return {0, titleHeight() + bodyHeight(), _viewWidth, kBarStrip + 2};
    }
    [[nodiscard]] QRectF trackRect() const {
        return {0, titleHeight() + bodyHeight() + (kBarStrip - kBarThickness) / 2 + 1, _viewWidth,
                kBarThickness};
    }
    [[nodiscard]] double thumbWidth() const {
        // The thumb takes the same share of the track as the view takes of the content: 400 of
        // 1000 gives 160. For 10000 the share would be 16, so the minimum of 24 applies.
        return std::clamp(_viewWidth * _viewWidth / std::max(1.0, _contentWidth), kMinThumb, _viewWidth);
    }
    [[nodiscard]] QRectF thumbRect() const {
        const QRectF track = trackRect();
        // Travel is what the thumb leaves free on the track. In a 400-pixel view with a 160-pixel
        // thumb it is 240, so an offset of 300 out of 600 puts the thumb at 120.
        const double travel = _viewWidth - thumbWidth();
        const double x = maxOffset() > 0 ? _offset / maxOffset() * travel : 0;
        return {x, track.top(), thumbWidth(), kBarThickness};
    }
    [[nodiscard]] double offsetPerThumbPixel() const {
        const double travel = _viewWidth - thumbWidth();
        // The inverse of the mapping in thumbRect(). A thumb that fills the track has no travel,
        // and the test avoids dividing by zero.
        return travel > 0 ? maxOffset() / travel : 0;
    }
    [[nodiscard]] double offsetForThumbAt(double thumbLeft) const {
        return thumbLeft * offsetPerThumbPixel();
    }
    void setOffset(double offset) {
        offset = std::clamp(offset, 0.0, maxOffset());
        // qFuzzyCompare is relative and does not work against zero, which is a common offset here,
        // so both sides are raised by 1.
        if (!qFuzzyCompare(offset + 1, _offset + 1)) {
            _offset = offset;
            requestUpdate(false);
        }
    }

    [[nodiscard]] double bodyHeight() const {
        double h = 0;
        for (double rh : _rowHeights) {
            h += rh;
        }
        // A table with no rows still gets a body tall enough for its rounded border.
        return std::max(h, 8.0);
    }

    [[nodiscard]] QFont cellFont(bool header) const {
        QFont f;
        MirrorFormats::setPixelSize(f, _fontPx);
        f.setWeight(header ? QFont::DemiBold : QFont::Normal);
        return f;
    }

    void layoutCells(double viewWidth, double cellCap, double fontPx) {
        // The inputs are stored before anything else because cellFont() and maxOffset() read them
        // further down.
        _viewWidth = viewWidth;
        _cellCap = cellCap;
        _fontPx = fontPx;
        _cells.clear();
        _rowHeights.clear();
        _colWidths.clear();
        const QList<QStringList> rows = shownRows();
        for (int r = 0; r < rows.size(); ++r) {
            QList<Cell> line;
            for (int c = 0; c < rows[r].size(); ++c) {
                // Cells hold outside text: bold, italic and code render, pictures show as their alt
                // text and nothing the text names is ever read.
                auto doc = std::make_shared<OutsideMarkdownDocument>();
                doc->setDefaultFont(cellFont(r == 0 && !_table.headers.isEmpty()));
                doc->setDocumentMargin(0);
                doc->setOutsideMarkdown(rows[r][c], QTextDocument::MarkdownDialectGitHub);
                // Turns wrapping off, so that idealWidth() reports the natural width of the text.
                doc->setTextWidth(-1);
                // A cell keeps its text on one line unless it is wider than the cell cap.
                const double w = std::max(1.0, std::min(doc->idealWidth() + 1, cellCap - 2 * kCellPadX));
                doc->setTextWidth(w);
                line.append({doc, {w, doc->size().height()}});
                if (_colWidths.size() <= c) {
                    _colWidths.append(0);
                }
                // A column is as wide as its widest cell plus the padding on both sides: a text
                // width of 101 asks for 121.
                _colWidths[c] = std::max(_colWidths[c], w + 2 * kCellPadX);
            }
            _cells.append(line);
        }
        double total = 0;
        for (double w : _colWidths) {
            total += w;
        }
        // The table spans at least the width available; wider ones scroll.
        if (total > 0 && total < viewWidth) {
            // Every column grows by the same factor: widths of 50 and 150 in a 400-pixel view
            // become 100 and 300.
            for (double& w : _colWidths) {
                w *= viewWidth / total;
            }
        }
        // total is still the sum before stretching, so the larger of the two is right for
        // stretched and for overflowing tables.
        _contentWidth = std::max(total, viewWidth);
        // Heights need a second pass, since a column's final width is known only after all rows
        // were measured, and a wider column can need fewer lines.
        for (auto& line : _cells) {
            double h = 0;
            for (int c = 0; c < line.size(); ++c) {
                line[c].doc->setTextWidth(_colWidths[c] - 2 * kCellPadX);
                h = std::max(h, line[c].doc->size().height());
            }
            _rowHeights.append(h + 2 * kCellPadY);
        }
        // A new layout may leave less to scroll; the old offset is pulled back into range so the
        // body does not end in empty space.
        _offset = std::clamp(_offset, 0.0, maxOffset());
    }

    // A complete skin colours lines, header and odd rows darkened and even rows in its colour.
    [[nodiscard]] QColor lineColor() const { return _env.skin.complete() ? *_env.skin.darkened : kLine; }
    [[nodiscard]] QColor headerColor() const {
        // A complete skin gives its darkened colour, a skin lacking some colours leaves the header
        // clear, and no skin gives grey.
        if (_env.skin.complete()) {
            return *_env.skin.darkened;
        }
        return _env.skin.hasSkin ? Theme::current().colors.clear : kGrey;
    }
    [[nodiscard]] QColor rowColor(int bodyIndex) const {
        if (_env.skin.complete()) {
            return bodyIndex % 2 == 0 ? *_env.skin.color : *_env.skin.darkened;
        }
        return bodyIndex % 2 == 0 ? Theme::current().colors.surface : kGrey;
    }

    // Paints the rows with the body's top left at the origin, across the table's whole width.
    void paintRows(QPainter& p) {
        double y = 0;
        const bool hasHeader = !_table.headers.isEmpty();
        for (int r = 0; r < _cells.size(); ++r) {
            // Stripes count from the first body row. The header itself gets -1, which never
            // reaches rowColor().
            const int bodyIndex = hasHeader ? r - 1 : r;
            const QColor fill = r == 0 && hasHeader ? headerColor() : rowColor(bodyIndex);
            p.fillRect(QRectF(0, y, _contentWidth, _rowHeights[r]), fill);
            double x = 0;
            for (int c = 0; c < _cells[r].size(); ++c) {
                p.save();
                // drawContents paints from the document's own origin, so the painter is moved to
                // the cell's inner corner and restored afterwards.
                p.translate(x + kCellPadX, y + kCellPadY);
                _cells[r][c].doc->drawContents(&p);
                p.restore();
                x += _colWidths[c];
                // Lines stand only between columns; the outer edges belong to the rounded border.
                if (c + 1 < _cells[r].size()) {
                    p.fillRect(QRectF(x, y, 1, _rowHeights[r]), lineColor());
                }
            }
            y += _rowHeights[r];
            // y has already moved on, so the line takes the last pixel of the finished row and
            // adds no height.
            p.fillRect(QRectF(0, y - 1, _contentWidth, 1), lineColor());
        }
    }

    QJsonValue _data;
    TableData _table;
    EmbedEnvironment& _env;
    QList<QList<Cell>> _cells;
    QList<double> _rowHeights;
    QList<double> _colWidths;
    double _viewWidth = -1;
    double _cellCap = -1;
    double _fontPx = kFontPx;
    double _contentWidth = 0;
    // Survives a new layout, so resizing keeps the scroll position as far as it still fits.
    double _offset = 0;
    bool _dragging = false;
    double _dragStartX = 0;
    double _dragStartOffset = 0;
    bool _hoverCopy = false;
};

/// The red box for table data that cannot be read.
class TableErrorPresenter final : public EmbedPresenter {
public:
    TableErrorPresenter(QString message, QJsonValue data)
        : _message(std::move(message)), _data(std::move(data)) {}
    QSizeF size(double availableWidth) override { return {availableWidth, 36}; }
    void paint(QPainter& p, const QRectF& r) override {
        p.setPen(Theme::current().colors.editorErrorRed);
        p.setBrush(Theme::current().colors.editorErrorBackground);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.drawText(r.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, _message);
    }
    // The table conversion has its own text for data it cannot read.
    [[nodiscard]] QString plainText() const override {
        // Converts the original data and not the message, so a copy does not contain the box's
        // error text.
        return DeltaToMarkdownConverter::convertTableToMarkdown(_data);
    }

    [[nodiscard]] const QString& message() const { return _message; }

private:
    QString _message;
    QJsonValue _data;
};

}  // namespace

std::unique_ptr<EmbedPresenter> makeTableEmbed(const QJsonValue& data, EmbedEnvironment& env) {
    std::optional<TableData> table = TableData::fromJson(data);
    // Unreadable data still yields a view, so the caller gets a presenter in both cases.
    if (!table) {
        return std::make_unique<TableErrorPresenter>(QStringLiteral("表格解析错误: ") + tableError(data),
                                                     data);
    }
    return std::make_unique<TableEmbedBuilder>(data, *table, env);
}

QList<QStringList> tableEmbedShownRows(const EmbedPresenter* presenter) {
    auto* table = dynamic_cast<const TableEmbedBuilder*>(presenter);
    return table ? table->shownRows() : QList<QStringList>{};
}

QString tableEmbedErrorMessage(const EmbedPresenter* presenter) {
    auto* error = dynamic_cast<const TableErrorPresenter*>(presenter);
    return error ? error->message() : QString();
}

std::optional<TableScrollState> tableEmbedScroll(const EmbedPresenter* presenter) {
    auto* table = dynamic_cast<const TableEmbedBuilder*>(presenter);
    // No value tells another kind of view apart from a table that is simply scrolled to its start.
    return table ? std::optional<TableScrollState>(table->scrollState()) : std::nullopt;
}

}  // namespace vorlen::editor
