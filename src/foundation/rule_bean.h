#pragma once

#include "foundation/enums.h"

#include <QRegularExpression>

namespace vorlen {

/// One splitting rule of note text: an expression and the kind of operation its matches become.
struct RuleBean {
    QRegularExpression regExp;
    ElementType type = ElementType::text;
};

}  // namespace vorlen
