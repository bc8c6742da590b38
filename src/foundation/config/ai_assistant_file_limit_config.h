#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace vorlen {

/// Limits of one file type; an unset limit is not checked.
struct AiAssistantFileTypeLimit {
    std::optional<qint64> pageLimit;          // pages
    std::optional<qint64> fileSizeLimit;      // bytes
    std::optional<qint64> fileDurationLimit;  // milliseconds

    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const AiAssistantFileTypeLimit&) const = default;
};

/// The AI assistant's limits per normalised extension ("pdf"), in the order they were read.
class AiAssistantFileLimitConfig final {
public:
    using Entry = std::pair<QString, AiAssistantFileTypeLimit>;

    /// A map, or JSON text of a map; anything else gives the defaults.
    [[nodiscard]] static AiAssistantFileLimitConfig fromDynamic(const QJsonValue& value);
    [[nodiscard]] static const AiAssistantFileLimitConfig& defaults();

    [[nodiscard]] QJsonObject toJson() const;
    /// The limits of the path's extension; nothing when it has none or it is not configured.
    [[nodiscard]] std::optional<AiAssistantFileTypeLimit> limitForPath(const QString& path) const;
    [[nodiscard]] QStringList allowedExtensions() const;
    [[nodiscard]] const std::vector<Entry>& entries() const { return _entries; }

    [[nodiscard]] static QString normalizeExtension(const QString& text);

    bool operator==(const AiAssistantFileLimitConfig&) const = default;

private:
    static AiAssistantFileLimitConfig fromEntries(const std::vector<std::pair<QString, QJsonValue>>& entries);

    std::vector<Entry> _entries;
};

}  // namespace vorlen
