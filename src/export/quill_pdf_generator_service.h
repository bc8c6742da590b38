#pragma once

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "export/government_pdf_layout.h"
#include "export/pdf_builder.h"
#include "export/pdf_document_layout.h"
#include "export/pdf_image_loader.h"
#include "models/content_bean.h"

namespace vorlen::exporting {

struct QuillPdfGeneratorDeps {
    PdfImageSources images;
    /// The local time of the export (file name, header date).
    std::function<QDateTime()> now;
    /// The family of ordinary notes.
    QString family = QStringLiteral("Noto Serif CJK SC");
    /// The faces of official documents; the system's Chinese TrueType faces when not set.
    std::function<std::optional<GovernmentPdfFonts>()> governmentFonts;
};

/// Exports a note to PDF on this machine: asks for a folder, lays the note out on A4 pages
/// (brand header, text, embeds, pictures, attachments, page footers), writes the file and reports
/// through the progress panel. Layout and painting run on the thread pool on copies.
class QuillPdfGeneratorService final : public QObject {
    Q_OBJECT

public:
    static inline const QString kFailed = QStringLiteral("导出失败，请稍后重试");
    static inline const QString kSaved = QStringLiteral("导出成功，文件已保存");

    explicit QuillPdfGeneratorService(QuillPdfGeneratorDeps deps, QObject* parent = nullptr);
    ~QuillPdfGeneratorService() override;

    /// The signed-in user's media folder, read by the next export.
    void setMediaFolder(const QString& folder) { _loader.setDataFolder(folder); }

    /// The whole export; `documentType` 1 is an official document.
    QCoro::Task<> exportPdf(ContentBean note, std::optional<int> documentType = std::nullopt);
    /// The document of an ordinary note, laid out and painted; `error` set when it failed.
    QCoro::Task<PdfRendering> generate(ContentBean note, QString headerTitle);
    /// The document of an official document in its normal form, set in the system's Chinese
    /// TrueType faces; `error` set when it failed (no usable face, a broken line attribute).
    QCoro::Task<PdfRendering> generateOfficial(ContentBean note);
    /// The blocks of an ordinary note before layout (pictures already fetched into `images`).
    [[nodiscard]] QList<PdfBlock> blocksOf(const ContentBean& note, const QJsonArray& ops,
                                           const PdfImageCache& images, const QString& headerTitle) const;

    /// "Vorlen笔记   " and the date.
    [[nodiscard]] static QString headerTitleAt(const QDateTime& now);
    [[nodiscard]] PdfFonts ordinaryFonts() const;
    /// The layout of the last document made (tests and the page previews read it).
    [[nodiscard]] const PdfLayoutModel& lastLayout() const { return _lastLayout; }

Q_SIGNALS:
    /// After every export: the file written, or empty when none was.
    void exportFinished(const QString& path);

private:
    QCoro::Task<PdfImageCache> gatherImages(ContentBean note, QJsonArray ops);

    QuillPdfGeneratorDeps _deps;
    PdfImageLoader _loader;
    PdfLayoutModel _lastLayout;
};

/// Whether an attachment name names a picture the PDF shows (by its extension, any case).
[[nodiscard]] bool isPictureName(const QString& name);
/// The key under which an attachment's picture is cached.
[[nodiscard]] QString attachmentKey(int index);

}  // namespace vorlen::exporting
