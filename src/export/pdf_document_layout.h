#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "export/pdf_blocks.h"

namespace vorlen::exporting {

/// Where one block, or the part of it a page holds, stands on its page.
struct PdfPlaced {
    int block = 0;
    QString role;
    /// The text of the lines (or table rows) placed here.
    QString text;
    double y = 0;  // from the top of the body
    double height = 0;
    bool continued = false;  // the block began on an earlier page
};

struct PdfPageModel {
    QList<PdfPlaced> items;
    QString footer;
};

/// The pages as laid out: what stands on each, and its footer.
struct PdfLayoutModel {
    QList<PdfPageModel> pages;
};

/// The written document, or why it could not be made (then no bytes).
struct PdfRendering {
    QByteArray bytes;
    PdfLayoutModel layout;
    QString error;
};

/// The footer of an ordinary note: "第 i 页 / 共 n 页".
[[nodiscard]] QString pdfPageCountText(int page, int count);

/// Lays the blocks out on A4 pages (whole blocks move on, plain text continues line by line,
/// a block taller than a page is cut between lines with its box repeated), then paints them with
/// the page count known. `footerFont` draws the footer when the geometry has one. Safe on a
/// worker thread: it touches nothing but its arguments.
[[nodiscard]] PdfRendering renderPdf(const QList<PdfBlock>& blocks, const PdfPageGeometry& geometry,
                                     const QFont& footerFont);

}  // namespace vorlen::exporting
