#pragma once

#include <QPointer>
#include <QString>

#include "notes/notes_page_ports.h"

class QWidget;

namespace vorlen::notes::ui {

/// The notes page's loading overlay: a black mask over the page with its text (no spinner),
/// from `show` until `dismiss`. Shown before the page exists, it covers the page once given.
class PageLoadingOverlay final : public PageOverlay {
public:
    PageLoadingOverlay() = default;
    ~PageLoadingOverlay() override;
    PageLoadingOverlay(const PageLoadingOverlay&) = delete;
    PageLoadingOverlay& operator=(const PageLoadingOverlay&) = delete;

    void setHost(QWidget* host);
    void show(const QString& text) override;
    void dismiss() override;
    /// The mask while it shows, else none.
    [[nodiscard]] QWidget* mask() const;

private:
    void place();

    QPointer<QWidget> _host;
    QPointer<QWidget> _mask;
    QString _text;
    bool _shown = false;
};

}  // namespace vorlen::notes::ui
