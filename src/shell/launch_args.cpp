/*
 * Turns the command line into a process kind with its id and arguments. Checks run from cheap to
 * costly, and the first failure returns an error without a partly filled result.
 */
#include "shell/launch_args.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vorlen {

namespace {
// The window arguments on a command line are a small object; anything larger is refused.
constexpr qsizetype kMaxWindowArgsChars = 4096;
}  // namespace

Result<LaunchArgs> LaunchArgs::parse(const QStringList& arguments) {
    LaunchArgs args;
    // No arguments, or another first word, is a main window and never an error.
    if (arguments.isEmpty() || arguments.first() != kMultiWindow) {
        args.rest = arguments;
        return Result<LaunchArgs>::success(std::move(args));
    }
    if (arguments.size() != 3) {
        return Result<LaunchArgs>::failure(ErrorCode::kInvalid,
                                           QStringLiteral("a sub-window takes an id and its arguments"));
    }
    bool numeric = false;
    const qint64 id = arguments.at(1).toLongLong(&numeric, 10);
    // toLongLong() accepts surrounding blanks and a plus sign, so " 7" and "+7" would both read as
    // 7; they are refused here, as are "0" and "-3".
    if (!numeric || id < 1 || arguments.at(1).trimmed() != arguments.at(1) ||
        arguments.at(1).startsWith('+')) {
        return Result<LaunchArgs>::failure(ErrorCode::kInvalid,
                                           QStringLiteral("the window id is not a positive integer"));
    }
    args.windowId = id;
    const QString& text = arguments.at(2);
    // Measured before parsing, in UTF-16 units: 4096 pass, 4097 are refused.
    if (text.size() > kMaxWindowArgsChars) {
        return Result<LaunchArgs>::failure(ErrorCode::kTooLarge,
                                           QStringLiteral("the window arguments are too large"));
    }
    if (!text.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            return Result<LaunchArgs>::failure(ErrorCode::kInvalid,
                                               QStringLiteral("the window arguments are not a JSON object"));
        }
        args.windowArgs = doc.object();
    }
    // A missing or non-text "windowType" gives an empty string, so empty arguments also open an
    // image preview.
    args.kind = args.windowArgs.value(kWindowTypeKey).toString() == kLongNoteInput
                    ? ProcessKind::LongNoteWindow
                    : ProcessKind::ImagePreviewWindow;
    return Result<LaunchArgs>::success(std::move(args));
}

}  // namespace vorlen
