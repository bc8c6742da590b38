/*
 * Builds the popup from which a note is exported, and the header button that opens it. A press on
 * the button makes a new panel below it. The panel offers the rows that fit the note's type and
 * the services passed in, and remembers which source chip is picked. A press on a row copies the
 * export handler into shared ownership, closes the panel and hands the row's number and the source
 * to a coroutine. The panel deletes itself on close, so whatever the export needs must leave the
 * panel before that.
 */
#include "detail/ui/note_export_menu.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

#include "detail/note_detail_logic.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {
namespace {

QPushButton* row(const QString& label, const QString& name, const QString& icon, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(QIcon(icon));
    b->setLayoutDirection(Qt::RightToLeft);  // the icon on the right
    b->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:none;padding:6px 14px;background:%1;}"
                                    "QPushButton:hover{background:%2;}")
                         .arg(Theme::css(Theme::current().colors.exportMenuRow),
                              Theme::css(Theme::current().colors.exportMenuHover)));
    return b;
}

/// Keeps the handler alive for the whole export (the menu is gone by then).
QCoro::Task<> runExport(std::shared_ptr<NoteDetailExportHandler> handler, int index,
                        NoteExportMenuSource source) {
    // The numbers are the index fields of the panel's rows table, so the two must change together.
    // The audio row, 3, lands in the default branch, as any other number would, and takes no
    // source.
    switch (index) {
        case 0: {
            auto running = handler->exportPdf(source);
            co_await running;
            break;
        }
        case 1: {
            auto running = handler->exportWord(source);
            co_await running;
            break;
        }
        case 2: {
            auto running = handler->exportMarkdown(source);
            co_await running;
            break;
        }
        default: {
            auto running = handler->exportAudio();
            co_await running;
            break;
        }
    }
}

}  // namespace

// A null logic counts as SummaryType::none, which means no source chips and no audio row. Null
// services drop the PDF and Word rows. An audio note with services therefore gets two chips and
// four rows, while null logic with null services leaves the Markdown row alone.
NoteExportMenuPanel::NoteExportMenuPanel(NoteDetailLogic* logic, DioManager* api,
                                         NoteExportServices* services, QWidget* parent)
    : QFrame(parent, Qt::Popup), _logic(logic), _handler(logic, api, services) {
    setObjectName(QStringLiteral("noteExportMenu"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(234);
    // The rule is bound to the object name, so the border and the rounded corners stay on the
    // panel and don't spread to the chips and rows inside it.
    setStyleSheet(QStringLiteral("#noteExportMenu{background:%1;border:1px solid %2;border-radius:12px;}")
                      .arg(Theme::css(Theme::current().colors.surface),
                           Theme::css(Theme::current().colors.popupBorder)));
    const Theme& theme = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    const SummaryType type = logic ? logic->summaryType() : SummaryType::none;
    _showSources = type != SummaryType::none;
    if (_showSources) {
        QLabel* caption = plainLabel(QStringLiteral("选择导出内容"), this);
        caption->setStyleSheet(QStringLiteral("color:%1;").arg(theme.colors.secondaryText.name()));
        column->addWidget(caption);
        auto* chips = new QHBoxLayout();
        chips->setSpacing(12);
        auto chip = [&](const QString& text, const QString& name, NoteExportMenuSource source) {
            auto* b = new QPushButton(text, this);
            b->setObjectName(name);
            b->setCheckable(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(
                QStringLiteral("QPushButton{border:1px solid %2;border-radius:8px;padding:4px 8px;"
                               "background:%3;color:%4;}"
                               "QPushButton:checked{border-color:%1;color:%1;background:%5;}")
                    .arg(theme.colors.brandGreen.name(), Theme::css(theme.colors.controlBorder),
                         Theme::css(theme.colors.exportMenuRow), Theme::css(theme.colors.secondaryText),
                         Theme::css(theme.colors.exportMenuHover)));
            // A checkable button has already flipped its own mark when clicked arrives. setSource
            // then writes both marks again, so pressing the chosen chip leaves it checked and
            // pressing the other one unchecks the first.
            connect(b, &QPushButton::clicked, this, [this, source] { setSource(source); });
            chips->addWidget(b, 1);
            return b;
        };
        _summaryChip = chip(QStringLiteral("智能总结"), QStringLiteral("exportSourceSummary"),
                            NoteExportMenuSource::summary);
        _transcriptChip = chip(QStringLiteral("原文转写"), QStringLiteral("exportSourceTranscript"),
                               NoteExportMenuSource::transcript);
        column->addLayout(chips);
    }
    struct Row {
        const char* label;
        const char* name;
        const char* icon;
        // Passed through run to the switch in runExport, where it picks the format.
        int index;
        bool shown;
    };
    const bool writers = services != nullptr;
    const bool audio = type == SummaryType::audio || type == SummaryType::audioLink;
    const Row rows[] = {{"导出PDF", "exportPdfRow", ":/assets/svg/ic_export_pdf.svg", 0, writers},
                        {"导出Word", "exportWordRow", ":/assets/svg/ic_export_word.svg", 1, writers},
                        {"导出Markdown", "exportMarkdownRow", ":/assets/svg/ic_export_markdown.svg", 2, true},
                        {"导出音频", "exportAudioRow", ":/assets/svg/ic_export_voice.svg", 3, audio}};
    auto* block = new QVBoxLayout();
    block->setSpacing(1);
    for (const Row& r : rows) {
        if (!r.shown) {
            continue;
        }
        QPushButton* b =
            row(QString::fromUtf8(r.label), QString::fromLatin1(r.name), QString::fromLatin1(r.icon), this);
        // Copied out because the press comes long after the rows array of this constructor is
        // gone.
        const int index = r.index;
        connect(b, &QPushButton::clicked, this, [this, index] { run(index); });
        block->addWidget(b);
    }
    column->addLayout(block);
    // Must follow the creation of the chips, or neither would be marked when the menu opens.
    setSource(NoteExportMenuSource::summary);
}

void NoteExportMenuPanel::setSource(NoteExportMenuSource source) {
    _source = source;
    // The two chips are created together, so testing one covers both. Without chips just the
    // stored source changes.
    if (_summaryChip) {
        _summaryChip->setChecked(source == NoteExportMenuSource::summary);
        _transcriptChip->setChecked(source == NoteExportMenuSource::transcript);
    }
}

void NoteExportMenuPanel::run(int index) {
    // A menu without chips offered no choice, so the export falls back to the summary.
    const NoteExportMenuSource source = _showSources ? _source : NoteExportMenuSource::summary;
    // Copied before close(), which schedules the panel and its own _handler for deletion. From
    // there on the code uses locals, and the coroutine's parameter keeps the copy alive until the
    // export ends.
    auto handler = std::make_shared<NoteDetailExportHandler>(_handler);
    close();
    (void)runExport(std::move(handler), index, source);
}

NoteHeaderExportButton::NoteHeaderExportButton(NoteDetailLogic* logic, DioManager* api,
                                               NoteExportServices* services, QWidget* parent)
    : QPushButton(QStringLiteral("导出"), parent), _logic(logic), _api(api), _services(services) {
    setObjectName(QStringLiteral("detailExportButton"));
    setCursor(Qt::PointingHandCursor);
    setIcon(QIcon(QStringLiteral(":/assets/svg/ic_export.svg")));
    setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:14px;padding:4px 12px;}")
                      .arg(Theme::css(Theme::current().colors.controlBorder)));
    connect(this, &QPushButton::clicked, this, &NoteHeaderExportButton::toggleMenu);
}

void NoteHeaderExportButton::toggleMenu() {
    // _menu turns null once a closed panel is deleted. Between close and deletion it still points
    // to a hidden panel, hence the test for visibility; in both cases a new panel is built.
    if (_menu && _menu->isVisible()) {
        _menu->close();
        return;
    }
    _menu = new NoteExportMenuPanel(_logic, _api, _services, this);
    _menu->adjustSize();
    // The menu's right edge lines up with the button's, 10 pixels below it. With the button's
    // right edge at global x 1000 and the menu's fixed width of 234, the menu starts at x 766.
    const QPoint corner = mapToGlobal(QPoint(width(), height() + 10));
    _menu->move(corner.x() - _menu->width(), corner.y());
    _menu->show();
}

}  // namespace vorlen::detail::ui
