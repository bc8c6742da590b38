#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

#include "assistant/assistant_enums.h"
#include "assistant/dialogue_models.h"

namespace vorlen::assistant {

/// The link target that marks a citation chip in an answer's Markdown.
inline const QString kCitationTarget = QStringLiteral("#tag-vl");

/// "[citation:N]" becomes a "#tag-vl" link with the text N; "<references>" and "<question>"
/// are deleted (their closing tags stay).
[[nodiscard]] QString processCitationPatterns(const QString& markdown);

/// The lower-case extension of an attachment: its name (or path), before any "?", after the last
/// "."; empty without a dot.
[[nodiscard]] QString attachmentExtension(const ContentAnalysi& item);
[[nodiscard]] bool isImageExtension(const QString& extension);
[[nodiscard]] bool isVideoExtension(const QString& extension);
/// An image entry, or a file with an image extension.
[[nodiscard]] bool isPreviewableImage(const ContentAnalysi& item);
/// "上传中...", "上传失败", or the size in MB with one decimal ("0.1MB" for a few bytes).
[[nodiscard]] QString resourceSubTitle(const ContentAnalysi& item);
/// The tile's title: a note's leading text, a file's or an image's name.
[[nodiscard]] QString attachmentTitle(const ContentAnalysi& item);
[[nodiscard]] QString attachmentSubTitle(const ContentAnalysi& item);

/// The page's title for a host model: "VorlenAI" without one, else the note's title, its leading
/// text, or "无标题笔记".
[[nodiscard]] QString assistantHeaderTitle(const std::optional<AiAssistantTypeModel>& model);

/// A note's creation time (seconds) in local time as "2024/3/5 9:7:3"; empty when absent.
[[nodiscard]] QString noteDetailTime(std::optional<qint64> createSeconds);

/// The attach menu's top-left in window coordinates, from the anchor's box and the window width.
[[nodiscard]] QPoint attachMenuPosition(const QRect& anchor, int windowWidth);
inline constexpr int kAttachMenuWidth = 160;

/// The history dialog's and the note selection's size in a window: 45 px from top and bottom, at
/// most 500 × 564.
[[nodiscard]] QSize centredDialogSize(const QSize& window, int maxHeight = 564);

/// The notes-page panel's width rules.
struct PanelWidthRules {
    static constexpr double kMinWidth = 330;
    static constexpr double kDefaultWidth = 330;
    static constexpr double kSheetBelow = 750;
    /// The largest width in a window: window − 400 − 64 − 10, never under 330.
    [[nodiscard]] static double maxWidth(double windowWidth);
    /// The width after a drag step of `dx` (positive to the right); none when the step is refused
    /// because the note list would be left 405 px or less.
    [[nodiscard]] static std::optional<double> dragged(double width, double dx, double windowWidth,
                                                       double leftPanelWidth);
};

}  // namespace vorlen::assistant
