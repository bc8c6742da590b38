#pragma once

#include <QString>

namespace vorlen::local {

/// Switches of the editor routes.
struct EditorServiceState {
    /// Envelope code of "/v1/block/generate-title" (200: the title; else a refusal with
    /// `titleRefusal`), as the server refuses when its model is busy.
    int titleCode = 200;
    QString titleRefusal = QStringLiteral("标题生成服务繁忙");
};

}  // namespace vorlen::local
