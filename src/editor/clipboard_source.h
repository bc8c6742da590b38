#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen::editor {

/// What the paste routes need of one clipboard reading.
struct ClipboardReading {
    bool isHtml = false;
    std::optional<QString> plainText;
    std::optional<QString> formattedContent;
};

/// The richest clipboard reading (the clipboard plug-in's reader sits behind it). Never fails:
/// an unreadable clipboard gives nothing.
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    virtual QCoro::Task<std::optional<ClipboardReading>> currentClipboardData() = 0;
};

/// The toolkit's own clipboard, read synchronously by the editor component's paste.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    [[nodiscard]] virtual std::optional<QString> plainText() const = 0;
    [[nodiscard]] virtual std::optional<QString> html() const = 0;
    /// Local paths of the files on the clipboard.
    [[nodiscard]] virtual QStringList filePaths() const = 0;
};

/// `SystemClipboard` over QGuiApplication's clipboard.
class QtSystemClipboard final : public SystemClipboard {
public:
    [[nodiscard]] std::optional<QString> plainText() const override;
    [[nodiscard]] std::optional<QString> html() const override;
    [[nodiscard]] QStringList filePaths() const override;
};

}  // namespace vorlen::editor
