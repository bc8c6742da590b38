#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace vorlen::editor {

/// The kinds of clipboard content.
enum class ClipboardDataType { text, image, html, rtf, file, unknown };

/// "ClipboardDataType." followed by the kind's name.
[[nodiscard]] QString toString(ClipboardDataType type);

/// One reading of the clipboard; immutable and owned by whoever asked for it.
class ClipboardData final {
public:
    ClipboardData(ClipboardDataType type, QVariant data, QDateTime timestamp, std::optional<QString> mimeType,
                  std::optional<qint64> dataSize);

    /// The reader of the plug-in's reply map; none when an entry has a kind it cannot take
    /// (a timestamp or size that is not a number, a MIME type that is not a string).
    [[nodiscard]] static std::optional<ClipboardData> fromMap(const QVariantMap& map);
    /// The reading of the toolkit's text clipboard: now, "text/plain", size in UTF-16 units.
    [[nodiscard]] static ClipboardData fromPlainText(const QString& text);

    [[nodiscard]] ClipboardDataType type() const { return _type; }
    /// A string, a list of paths, a map {"formatted", "plainText"} or "bitmap_data".
    [[nodiscard]] const QVariant& data() const { return _data; }
    [[nodiscard]] const QDateTime& timestamp() const { return _timestamp; }
    [[nodiscard]] const std::optional<QString>& mimeType() const { return _mimeType; }
    /// UTF-8 bytes or paths from the plug-in; UTF-16 units from the fallback.
    [[nodiscard]] const std::optional<qint64>& dataSize() const { return _dataSize; }

    [[nodiscard]] std::optional<QString> plainText() const;
    [[nodiscard]] std::optional<QString> formattedContent() const;
    /// Type, time, MIME type and size; never the data.
    [[nodiscard]] QString toString() const;

private:
    ClipboardDataType _type = ClipboardDataType::unknown;
    QVariant _data;
    QDateTime _timestamp;
    std::optional<QString> _mimeType;
    std::optional<qint64> _dataSize;
};

}  // namespace vorlen::editor
