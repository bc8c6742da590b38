#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "discovery/book_detail_logic.h"

class QVBoxLayout;

namespace vorlen::discovery::ui {

class DetailHeader;

/// A book's page: the back panel with the book's name ("书籍详情" without one) and the sync
/// control, the book's notes (the painted note list the composition root places) and the
/// composer under them, on a light grey ground.
class BookDetailPage final : public QWidget {
    Q_OBJECT

public:
    static inline const QString kUnnamed = QStringLiteral("书籍详情");

    BookDetailPage(BookDetailLogic& logic, std::function<void()> onBack, QWidget* parent = nullptr);

    [[nodiscard]] BookDetailLogic* logic() const { return _logic; }
    [[nodiscard]] DetailHeader* header() const { return _header; }
    [[nodiscard]] QWidget* list() const { return _list; }
    [[nodiscard]] QWidget* composer() const { return _composer; }
    void setList(QWidget* list);
    void setComposer(QWidget* composer);

private:
    QPointer<BookDetailLogic> _logic;
    DetailHeader* _header = nullptr;
    QVBoxLayout* _column = nullptr;
    QWidget* _list = nullptr;
    QWidget* _composer = nullptr;
};

}  // namespace vorlen::discovery::ui
