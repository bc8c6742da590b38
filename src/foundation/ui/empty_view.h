#pragma once

#include <QWidget>

class QLabel;

namespace vorlen {

/// The shared empty state: the no-data picture (64 × 40), an 8 px gap and "暂无数据",
/// centred with 10 px of padding.
class EmptyView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPicture = QStringLiteral("assets/ic_noData.svg");
    explicit EmptyView(QWidget* parent = nullptr);

    [[nodiscard]] QLabel* picture() const { return _picture; }
    [[nodiscard]] QLabel* textLabel() const { return _text; }

private:
    QLabel* _picture = nullptr;
    QLabel* _text = nullptr;
};

}  // namespace vorlen
