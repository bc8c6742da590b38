/*
 * Stacks a picture and a line of text between two equal stretches, which keep the pair vertically
 * centred at any height.
 */
#include "foundation/ui/empty_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen {

EmptyView::EmptyView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    column->addStretch(1);
    _picture = plainLabel(this);
    _picture->setFixedSize(64, 40);
    // Rendered once, at the pixel ratio known during construction. The fixed label size keeps the
    // text in place even if the pixmap is null.
    _picture->setPixmap(SvgAssets::pixmap(kPicture, QSize(64, 40), devicePixelRatioF()));
    _text = plainLabel(QStringLiteral("暂无数据"), this);
    _text->setAlignment(Qt::AlignCenter);
    _text->setObjectName(QStringLiteral("emptyViewText"));
    column->addWidget(_picture, 0, Qt::AlignHCenter);
    column->addWidget(_text, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

}  // namespace vorlen
