#pragma once

#include <QString>
#include <QUrl>

namespace vorlen::editor {

/// Opens the address of a link tapped in an editor; tests install a recording fake.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual void open(const QUrl& url) = 0;

    /// The installed opener; the system's URL handler when none is installed.
    [[nodiscard]] static LinkOpener& instance();
    static void setInstance(LinkOpener* opener);

    /// The address a link text opens: unchanged with a lower-case "http://" or "https://", else "https://" +
    /// text.
    [[nodiscard]] static QString ensureValidUrl(const QString& linkText);
    /// Opens a link text; false (after the "网址错误" toast) when it is not a valid address.
    static bool openLink(const QString& linkText);
};

}  // namespace vorlen::editor
