/*
 * Runs the start-up steps one after another, turning error results and exceptions into one logged
 * failure text.
 */
#include "shell/start_up_steps.h"

#include "foundation/local_log.h"
#include "shell/start_up_timeline.h"

#include <exception>

namespace vorlen {

namespace {
const QString kInitFailed = QStringLiteral("初始化信息失败 ");
}

QStringList runStartUpSteps(const std::vector<StartUpStep>& steps, const StartUpTimeline* timeline) {
    QStringList completed;
    for (const StartUpStep& step : steps) {
        QString failure;
        try {
            // A step without a function counts as successful.
            const Result<void> result = step.run ? step.run() : Result<void>::success();
            if (!result.ok()) {
                failure = result.error().message;
            }
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        // Marked before the outcome is examined, so failed steps appear in the times too.
        if (timeline) {
            timeline->mark(step.name);
        }
        if (failure.isNull()) {
            completed << step.name;
            continue;
        }
        LogUtils::e(kInitFailed + step.name + QStringLiteral(": ") + failure);
        // With steps A, B, C and a failing B, the result is [A] if B must succeed and [A, C] if it
        // may fail.
        if (!step.continueOnFailure) {
            break;
        }
    }
    return completed;
}

}  // namespace vorlen
