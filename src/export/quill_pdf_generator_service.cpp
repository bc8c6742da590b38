/*
 * Turns a note into PDF bytes and saves them, as a chain of coroutines that leave picture decoding
 * and rendering to the thread pool. exportPdf asks for a folder, awaits generate for an ordinary
 * note or generateOfficial for an official one, and writes the bytes that come back. generate
 * fills an image cache first, because blocksOf runs without waiting and can merely look pictures
 * up; the finished blocks then go to renderPdf. Both generators leave their layout in _lastLayout
 * once rendering has returned.
 */
#include "export/quill_pdf_generator_service.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include "editor/delta.h"
#include "editor/government_document_policy.h"
#include "export/export_services_util.h"
#include "export/pdf_delta_processor.h"
#include "export/pdf_face_copy.h"
#include "export/progress_dialog_helper.h"
#include "export/system_pdf_font_loader.h"
#include "foundation/date_format_util.h"
#include "foundation/file_select_helper.h"
#include "foundation/local_log.h"
#include "platform/font_folders.h"

namespace vorlen::exporting {
namespace {

// Missing bytes and bytes that do not decode both come out as a null image, so callers need a
// single isNull test.
QImage decodedOrNull(const std::optional<QByteArray>& bytes) {
    return bytes ? QImage::fromData(*bytes) : QImage();
}

PdfBlock attachmentPlaceholder(const Media& media, const PdfFonts& fonts) {
    return PdfBuilder::attachmentPlaceholder(media.name.value_or(QString()), media.width, media.height,
                                             fonts);
}

/// The family of the PDF-only copies of the ordinary notes' faces (regular and bold), made
/// once per process; empty when the installed faces cannot be copied.
QString pdfOnlyFamily(const QString& installed) {
    // Runs on the first call alone, so the name passed then settles the family for the whole
    // process and later arguments have no effect.
    static const QString family = [&installed]() -> QString {
        const QString copyName = QStringLiteral("Vorlen PDF Serif");
        int made = 0;
        for (const QString& folder : platform::systemFontFolders()) {
            QDirIterator it(
                folder, {QStringLiteral("NotoSerifCJK-Regular.ttc"), QStringLiteral("NotoSerifCJK-Bold.ttc")},
                QDir::Files, QDirIterator::Subdirectories);
            // Two registered copies are enough; once they are made, the remaining folders fail
            // this condition at once.
            while (it.hasNext() && made < 2) {
                QFile file(it.next());
                if (file.size() > 128LL * 1024 * 1024 || !file.open(QIODevice::ReadOnly)) {
                    continue;
                }
                const QByteArray bytes = file.readAll();
                const std::optional<int> face = PdfFaceCopy::faceNamed(bytes, installed);
                const std::optional<QByteArray> copy =
                    face ? PdfFaceCopy::make(bytes, *face, copyName) : std::nullopt;
                // Both weights are made under one family name, which lets ordinaryFonts ask for
                // bold through the font weight. A copy counts when Qt accepts it; a failed
                // registration returns -1.
                if (copy && QFontDatabase::addApplicationFontFromData(*copy) >= 0) {
                    ++made;
                }
            }
        }
        // A single registered copy is enough for the family to be used.
        return made > 0 ? copyName : QString();
    }();
    return family;
}

}  // namespace

// The text after the last dot decides: "a.b.PNG" gives "png" and passes, while "png" without a dot
// and "photo." with nothing after it do not.
bool isPictureName(const QString& name) {
    static const QStringList kPictures{"jpg", "jpeg", "png", "gif", "bmp", "webp", "svg"};
    const int dot = int(name.lastIndexOf(u'.'));
    return dot >= 0 && dot + 1 < name.size() && kPictures.contains(name.mid(dot + 1).toLower());
}

// The index is the position in the note's whole attachment list, not a count of pictures, so
// gatherImages and blocksOf arrive at the same key.
QString attachmentKey(int index) {
    return QStringLiteral("attachment:") + QString::number(index);
}

// The loader reads _deps.images because deps has already been moved from; this relies on _deps
// being declared before _loader in the class.
QuillPdfGeneratorService::QuillPdfGeneratorService(QuillPdfGeneratorDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _loader(_deps.images) {
    if (!_deps.now) {
        _deps.now = [] { return QDateTime::currentDateTime(); };
    }
}

QuillPdfGeneratorService::~QuillPdfGeneratorService() = default;

QString QuillPdfGeneratorService::headerTitleAt(const QDateTime& now) {
    return QStringLiteral("Vorlen笔记   ") + DateFormatUtil::formatYMD(now);
}

PdfFonts QuillPdfGeneratorService::ordinaryFonts() const {
    PdfFonts fonts;
    // The copies are made for this one family; with another family, or when copying gave an empty
    // name, the installed family itself is used.
    const QString copy =
        _deps.family == QLatin1String("Noto Serif CJK SC") ? pdfOnlyFamily(_deps.family) : QString();
    fonts.regular = QFont(copy.isEmpty() ? _deps.family : copy);
    fonts.regular.setStyleStrategy(QFont::PreferOutline);
    // Bold starts as a copy of regular and so keeps its family and style strategy.
    fonts.bold = fonts.regular;
    fonts.bold.setWeight(QFont::Bold);
    return fonts;
}

// Takes note and ops by value because reference parameters of a coroutine could dangle across the
// awaits. Pictures are loaded one after another, and one that cannot be loaded or decoded is left
// out of the cache.
QCoro::Task<PdfImageCache> QuillPdfGeneratorService::gatherImages(ContentBean note, QJsonArray ops) {
    PdfImageCache cache;
    for (const QJsonValue& value : ops) {
        // toObject gives an empty object for a value of another kind, so plain text inserts drop
        // out at the isObject test.
        const QJsonObject insert = value.toObject().value("insert").toObject();
        const QJsonValue image = insert.value("styled-image");
        if (!image.isObject()) {
            continue;
        }
        const QString key = PdfBuilder::imageKey(image.toObject());
        // A picture that failed earlier has no entry, so its next occurrence is tried again.
        if (cache.contains(key)) {
            continue;  // the same picture twice is fetched once
        }
        auto loading = _loader.loadEmbed(image.toObject());
        const std::optional<QByteArray> bytes = co_await loading;
        QFuture<QImage> decoding = QtConcurrent::run([bytes] { return decodedOrNull(bytes); });
        const QImage decoded = co_await decoding;
        if (!decoded.isNull()) {
            cache.insert(key, decoded);
        }
    }
    // blocksOf draws no attachments for a long note, so none are loaded here; the two conditions
    // must stay alike.
    if (note.type.value_or(QString()) != QLatin1String("longNote")) {
        const MediaList media = note.attachment.value_or(MediaList());
        for (int i = 0; i < media.size(); ++i) {
            // The path is consulted when the name is absent, not when it is present but empty.
            // blocksOf makes the same test.
            if (!isPictureName(media[i].name.value_or(media[i].path.value_or(QString())))) {
                continue;
            }
            auto loading = _loader.loadAttachment(media[i]);
            const std::optional<QByteArray> bytes = co_await loading;
            QFuture<QImage> decoding = QtConcurrent::run([bytes] { return decodedOrNull(bytes); });
            const QImage decoded = co_await decoding;
            if (!decoded.isNull()) {
                cache.insert(attachmentKey(i), decoded);
            }
        }
    }
    co_return cache;
}

QList<PdfBlock> QuillPdfGeneratorService::blocksOf(const ContentBean& note, const QJsonArray& ops,
                                                   const PdfImageCache& images,
                                                   const QString& headerTitle) const {
    const PdfFonts fonts = ordinaryFonts();
    QList<PdfBlock> blocks;
    // Without operations there is no brand header, even if attachments follow.
    if (!ops.isEmpty()) {
        blocks << PdfBuilder::buildHeader(headerTitle, fonts);
    }
    const QList<PdfBlock> elements = PdfBuilder::buildPageElements(ops, fonts, images);
    const MediaList media = note.attachment.value_or(MediaList());
    // The notice needs both lists empty; a note with attachments but no text goes without it.
    if (elements.isEmpty() && media.isEmpty()) {
        blocks << PdfBuilder::textBlock(QStringLiteral("内容为空或解析失败"), fonts.regular, 14);
    }
    blocks << elements;
    if (!media.isEmpty() && note.type.value_or(QString()) != QLatin1String("longNote")) {
        if (!elements.isEmpty()) {
            blocks << PdfBuilder::gap(20);
        }
        const double width = PdfPageGeometry::ordinary().contentWidth();
        for (int i = 0; i < media.size(); ++i) {
            if (isPictureName(media[i].name.value_or(media[i].path.value_or(QString())))) {
                // A picture missing from the cache keeps its place in the order as a placeholder
                // with its name and size.
                const auto found = images.constFind(attachmentKey(i));
                blocks << (found != images.cend()
                               ? PdfBuilder::imageBlock(*found, width,
                                                        PdfPageGeometry::kMaxSingleWidgetHeight)
                               : attachmentPlaceholder(media[i], fonts));
            }
            // The gap also follows an attachment that is no picture and so adds no other block.
            blocks << PdfBuilder::gap(8);
        }
    }
    return blocks;
}

QCoro::Task<PdfRendering> QuillPdfGeneratorService::generate(ContentBean note, QString headerTitle) {
    const QJsonArray ops = PdfDeltaProcessor::buildDeltaOpsFromContentBean(note);
    LogUtils::d(QStringLiteral("Delta操作数量: ") + QString::number(ops.size()));
    auto gathering = gatherImages(note, ops);
    const PdfImageCache images = co_await gathering;
    const QList<PdfBlock> blocks = blocksOf(note, ops, images, headerTitle);
    // Changing a separate font keeps the 10-point size out of the fonts the blocks were built
    // with.
    QFont footer = ordinaryFonts().regular;
    footer.setPointSizeF(10);
    const PdfPageGeometry geometry = PdfPageGeometry::ordinary();
    // The lambda captures copies and not the service, so the pool thread uses none of its members.
    QFuture<PdfRendering> rendering =
        QtConcurrent::run([blocks, geometry, footer] { return renderPdf(blocks, geometry, footer); });
    PdfRendering result = co_await rendering;
    // Stored whether or not the result carries an error.
    _lastLayout = result.layout;
    co_return result;
}

// The first-line indent is removed before normalizeDelta sees the delta, and the layout works on
// the normalized operations. No pictures are gathered on this path, and a failure before rendering
// leaves _lastLayout as it was.
QCoro::Task<PdfRendering> QuillPdfGeneratorService::generateOfficial(ContentBean note) {
    const QJsonArray stored = PdfDeltaProcessor::buildDeltaOpsFromContentBean(note);
    const editor::Delta delta = editor::GovernmentDocumentPolicy::normalizeDelta(
        editor::GovernmentDocumentPolicy::withoutParagraphFirstLineIndent(editor::Delta::fromJson(stored)));
    const QJsonArray ops = delta.toJson();
    // An injected source replaces the system search entirely: when it returns nothing, the system
    // faces are not tried.
    const std::optional<GovernmentPdfFonts> fonts = _deps.governmentFonts
                                                        ? _deps.governmentFonts()
                                                        : SystemPdfFontLoader::loadGovernmentDocumentFonts(
                                                              [](const QString& line) { LogUtils::d(line); },
                                                              [](const QString& line) { LogUtils::w(line); });
    PdfRendering failed;
    if (!fonts) {
        failed.error = QStringLiteral("没有可用的公文字体");
        co_return failed;
    }
    const std::optional<QList<PdfBlock>> blocks = GovernmentPdfLayout::buildPageElements(ops, *fonts);
    if (!blocks) {
        failed.error = QStringLiteral("公文排版失败");
        co_return failed;
    }
    const QList<PdfBlock> lines = *blocks;
    const PdfPageGeometry geometry = GovernmentPdfLayout::geometry();
    const QFont none;
    QFuture<PdfRendering> rendering =
        QtConcurrent::run([lines, geometry, none] { return renderPdf(lines, geometry, none); });
    PdfRendering result = co_await rendering;
    _lastLayout = result.layout;
    co_return result;
}

QCoro::Task<> QuillPdfGeneratorService::exportPdf(ContentBean note, std::optional<int> documentType) {
    QPointer<QuillPdfGeneratorService> self(this);
    // Read once, before the dialog opens, so that the file name and the header show the same date
    // even if midnight passes meanwhile.
    const QDateTime now = _deps.now();
    QString name = ExportServicesUtil::generateFileName(note, now);
    if (!name.endsWith(QLatin1String(".pdf"))) {
        name += QStringLiteral(".pdf");
    }
    auto picking = FileSelectHelper::onSaveFile();
    const std::optional<QString> folder = co_await picking;
    // Without a folder the export ends quietly: no panel, no toast and no exportFinished signal.
    // The same exit is taken when the service was destroyed during the dialog, which turns self
    // null.
    if (!folder || !self) {
        co_return;
    }
    ProgressDialogHelper::update(QStringLiteral("正在生成文档..."));
    // An absent documentType compares unequal to 1 and so takes the ordinary path.
    auto generating = documentType == 1 ? generateOfficial(note) : generate(note, headerTitleAt(now));
    const PdfRendering rendering = co_await generating;
    if (!self) {
        co_return;
    }
    // Empty bytes count as a failure even when no error text was set.
    if (!rendering.error.isEmpty() || rendering.bytes.isEmpty()) {
        LogUtils::e(QStringLiteral("导出PDF失败: ") + rendering.error);
        ProgressDialogHelper::hide();
        ProgressDialogHelper::showToast(kFailed, true);
        Q_EMIT exportFinished(QString());
        co_return;
    }
    ProgressDialogHelper::update(QStringLiteral("正在保存文件..."));
    const QString path = ExportServicesUtil::resolveExportPathWithExt(*folder, name, QStringLiteral("pdf"));
    const bool written = ExportServicesUtil::writeTarget(path, rendering.bytes);
    // Hidden before the outcome is examined, so that success and failure both close the panel.
    ProgressDialogHelper::hide();
    if (!written) {
        LogUtils::e(QStringLiteral("导出PDF失败: 无法写入文件"));
        ProgressDialogHelper::showToast(kFailed, true);
        Q_EMIT exportFinished(QString());
        co_return;
    }
    ProgressDialogHelper::showToast(kSaved);
    Q_EMIT exportFinished(path);
}

}  // namespace vorlen::exporting
