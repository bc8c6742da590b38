/*
 * Lays out a table's Markdown cells and paints them under a title bar with a copy button, fitting
 * all columns into the width available. makeTableEmbed parses the data and returns the table view,
 * or an error box if parsing fails. size() triggers the layout, and paint(), press() and
 * isClickable() rely on the widths and heights it stored, so it must run before them. The original
 * JSON is kept beside the parsed table as the source for the Markdown copy.
 */
#include "editor/ui/table_embed_presenter.h"

#include "editor/delta_to_markdown.h"
#include "editor/embed_catalogue.h"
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

constexpr double kTitleHeight = 32;
constexpr double kCellPadX = 10;
constexpr double kCellPadY = 6;
constexpr double kFontPx = 13;
const QColor kLine(0xE3, 0xE5, 0xE8);
const QColor kGrey(0xF5, 0xF6, 0xF7);

// Why table data cannot be read, for the error box.
QString tableError(const QJsonValue& data) {
    // Runs after TableData::fromJson has refused the data. JSON text is parsed again to get at the
    // parser's own message; a value that is not a map comes next, and the last message covers what
    // remains without checking any cell.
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
    // Shared because a QTextDocument cannot be copied, while the cells are stored in lists by
    // value.
    std::shared_ptr<QTextDocument> doc;
    QSizeF size;
};

class TablePresenter final : public EmbedPresenter {
public:
    TablePresenter(QJsonValue data, TableData table, EmbedEnvironment& env)
        : _data(std::move(data)), _table(std::move(table)), _env(env) {}

    QSizeF size(double availableWidth) override {
        // The layout depends on the width alone, so it is reused until that changes. The initial
        // -1 makes the first call lay out.
        if (!qFuzzyCompare(availableWidth, _laidOutWidth)) {
            layoutCells(availableWidth);
        }
        // A body of 50 gives 32 + 50 + 2 = 84.
        return {availableWidth, kTitleHeight + bodyHeight() + 2};
    }

    void paint(QPainter& p, const QRectF& r) override {
        p.setPen(Qt::NoPen);
        p.setBrush(kGrey);
        // Extends 8 pixels under the body, so that the grey shows behind the body's rounded top
        // corners.
        p.drawRoundedRect(QRectF(r.left(), r.top(), r.width(), kTitleHeight + 8), 6, 6);
        QFont f;
        f.setPixelSize(int(kFontPx));
        p.setFont(f);
        p.setPen(QColor(0x66, 0x66, 0x66));
        p.drawText(QRectF(r.left() + 10, r.top(), 100, kTitleHeight), Qt::AlignVCenter,
                   QStringLiteral("表格"));
        // copyRect() is in the embed's own coordinates, as press() needs it, and is shifted here
        // to the painted position.
        const QRectF copy = copyRect().translated(r.topLeft());
        p.setPen(_hoverCopy ? QColor(0x1E, 0x6F, 0xFF) : QColor(0x66, 0x66, 0x66));
        p.drawRect(QRectF(copy.left(), copy.center().y() - 5, 8, 10));
        p.drawRect(QRectF(copy.left() + 3, copy.center().y() - 7, 8, 10));
        p.drawText(copy.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("复制"));
        const QRectF body(r.left(), r.top() + kTitleHeight, r.width(), bodyHeight());
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(body, 6, 6);
        // Keeps the square row fills inside the rounded body. It is lifted again before the
        // border, which would otherwise be trimmed at its edge.
        p.setClipPath(clip);
        paintRows(p, body);
        p.restore();
        p.setPen(QPen(kLine, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

    bool press(QPointF local) override {
        if (!copyRect().contains(local)) {
            return false;
        }
        // A refused tap on the button is consumed without copying; presses elsewhere were already
        // declined above.
        if (!_env.mayTakeTap()) {
            return true;
        }
        QGuiApplication::clipboard()->setText(DeltaToMarkdownConverter::convertTableToMarkdown(_data));
        ToastUtil::showSuccessToast(QStringLiteral("已复制为 Markdown"));
        return true;
    }
    [[nodiscard]] bool isClickable(QPointF local) const override { return copyRect().contains(local); }
    [[nodiscard]] QString plainText() const override {
        return DeltaToMarkdownConverter::convertTableToMarkdown(_data);
    }

    /// The cell texts as shown, row by row (the header row first when there is one).
    [[nodiscard]] QList<QStringList> shownRows() const {
        // Each body row is brought to the number of headers: with two headers, "a", "b", "c" loses
        // its last cell and a lone "a" gains an empty one.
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
        // No headers means no columns, so body rows alone show nothing.
        return n == 0 ? QList<QStringList>{} : out;
    }

private:
    // Ends 8 pixels short of the right edge, since it starts 64 from it and is 56 wide.
    QRectF copyRect() const { return {_laidOutWidth - 64, 0, 56, kTitleHeight}; }

    double bodyHeight() const {
        double h = 0;
        for (double rh : _rowHeights) {
            h += rh;
        }
        // Leaves room for the rounded border when there are no rows.
        return std::max(h, 8.0);
    }

    void layoutCells(double width) {
        // Two passes: the first measures each cell to find the column widths, the second wraps the
        // cells to the final widths and takes the row heights.
        _laidOutWidth = width;
        _cells.clear();
        _rowHeights.clear();
        _colWidths.clear();
        const QList<QStringList> rows = shownRows();
        // One cell may claim at most 80% of the width: in a 400-pixel embed that is 320, or 300
        // for the text once the padding is taken off.
        const double maxCell = width * 0.8;
        for (int r = 0; r < rows.size(); ++r) {
            QList<Cell> line;
            for (int c = 0; c < rows[r].size(); ++c) {
                auto doc = std::make_shared<QTextDocument>();
                QFont f;
                f.setPixelSize(int(kFontPx));
                f.setWeight(r == 0 && !_table.headers.isEmpty() ? QFont::DemiBold : QFont::Normal);
                doc->setDefaultFont(f);
                doc->setDocumentMargin(0);
                doc->setMarkdown(rows[r][c], QTextDocument::MarkdownDialectGitHub);
                // Without a text width nothing wraps, and idealWidth() gives the length of the
                // unbroken text.
                doc->setTextWidth(-1);
                double w = std::min(doc->idealWidth() + 1, maxCell - 2 * kCellPadX);
                doc->setTextWidth(w);
                line.append({doc, {w, doc->size().height()}});
                if (_colWidths.size() <= c) {
                    _colWidths.append(0);
                }
                // The widest cell decides the column, with padding added on both sides.
                _colWidths[c] = std::max(_colWidths[c], w + 2 * kCellPadX);
            }
            _cells.append(line);
        }
        // The table spans at least the width available.
        double total = 0;
        for (double w : _colWidths) {
            total += w;
        }
        // Narrow tables are stretched in proportion: columns of 50 and 150 in a width of 400
        // become 100 and 300. A total of zero, as in an empty table, is left alone and never
        // divided by.
        if (total > 0 && total < width) {
            for (double& w : _colWidths) {
                w *= width / total;
            }
        } else if (total > width) {
            // Columns of 300 and 500 in a width of 400 become 150 and 250.
            for (double& w : _colWidths) {
                w *= width / total;  // no sideways scrolling in a painted row: columns shrink and wrap
            }
        }
        for (auto& line : _cells) {
            double h = 0;
            for (int c = 0; c < line.size(); ++c) {
                // The width set while measuring no longer holds after scaling; setting the final
                // one rewraps the text, and only then is the height valid.
                line[c].doc->setTextWidth(_colWidths[c] - 2 * kCellPadX);
                h = std::max(h, line[c].doc->size().height());
            }
            _rowHeights.append(h + 2 * kCellPadY);
        }
    }

    void paintRows(QPainter& p, const QRectF& body) {
        // Rows are placed in the painter's coordinates, starting from the body's top left corner.
        double y = body.top();
        const bool hasHeader = !_table.headers.isEmpty();
        for (int r = 0; r < _cells.size(); ++r) {
            // Striping starts at the first body row, so it is white with or without a header.
            const int bodyIndex = hasHeader ? r - 1 : r;
            const QColor fill = r == 0 && hasHeader ? kGrey : (bodyIndex % 2 == 0 ? Qt::white : kGrey);
            p.fillRect(QRectF(body.left(), y, body.width(), _rowHeights[r]), fill);
            double x = body.left();
            for (int c = 0; c < _cells[r].size(); ++c) {
                p.save();
                // drawContents starts at the document's origin, so the painter is moved past the
                // cell's padding and restored afterwards.
                p.translate(x + kCellPadX, y + kCellPadY);
                _cells[r][c].doc->drawContents(&p);
                p.restore();
                x += _colWidths[c];
                // The last column gets no line, as the body's border closes it.
                if (c + 1 < _cells[r].size()) {
                    p.fillRect(QRectF(x, y, 1, _rowHeights[r]), kLine);
                }
            }
            y += _rowHeights[r];
            // Drawn over the bottom pixel of the row just finished, so row heights need no
            // allowance for it.
            p.fillRect(QRectF(body.left(), y - 1, body.width(), 1), kLine);
        }
    }

    QJsonValue _data;
    TableData _table;
    EmbedEnvironment& _env;
    QList<QList<Cell>> _cells;
    QList<double> _rowHeights;
    QList<double> _colWidths;
    // Also the basis of copyRect(), which is therefore meaningful only after a first size().
    double _laidOutWidth = -1;
    bool _hoverCopy = false;
};

/// The red box for table data that cannot be read.
class TableErrorPresenter final : public EmbedPresenter {
public:
    explicit TableErrorPresenter(QString message) : _message(std::move(message)) {}
    QSizeF size(double availableWidth) override { return {availableWidth, 36}; }
    void paint(QPainter& p, const QRectF& r) override {
        p.setPen(QColor(0xE5, 0x39, 0x35));
        p.setBrush(QColor(0xFF, 0xEB, 0xEE));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.drawText(r.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, _message);
    }
    // The box shows and yields the same text, prefix included.
    [[nodiscard]] QString plainText() const override { return _message; }

private:
    QString _message;
};

}  // namespace

std::unique_ptr<EmbedPresenter> makeTableEmbed(const QJsonValue& data, EmbedEnvironment& env) {
    std::optional<TableData> table = TableData::fromJson(data);
    if (!table) {
        // Data that cannot be parsed produces a view with the reason, so the result is not null.
        return std::make_unique<TableErrorPresenter>(QStringLiteral("表格解析错误: ") + tableError(data));
    }
    return std::make_unique<TablePresenter>(data, *table, env);
}

QList<QStringList> tableEmbedShownRows(const EmbedPresenter* presenter) {
    // Error boxes, other views and a null presenter all fail the cast and give an empty list.
    auto* table = dynamic_cast<const TablePresenter*>(presenter);
    return table ? table->shownRows() : QList<QStringList>{};
}

}  // namespace vorlen::editor
