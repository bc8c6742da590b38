#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "foundation/result.h"

namespace vorlen {

class StartUpTimeline;

/// One step of the start-up sequence.
struct StartUpStep {
    QString name;
    std::function<Result<void>()> run;
    /// A failure is logged and the sequence goes on (the device facts); otherwise it ends there.
    bool continueOnFailure = false;
};

/// Runs `steps` in order, each inside its own guard: a step that fails or throws is logged as
/// "初始化信息失败 " + its error, and the steps after it are skipped unless it may fail. Never
/// throws. Returns the names of the steps that completed; each is marked on `timeline` when given.
QStringList runStartUpSteps(const std::vector<StartUpStep>& steps, const StartUpTimeline* timeline = nullptr);

}  // namespace vorlen
