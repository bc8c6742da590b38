#pragma once

#include <QTextFormat>

namespace vorlen::editor {

/// Format properties the mirror keeps on the text document.
namespace mirror_property {
/// Raw Delta attributes (compact JSON) of a run, a line break (block format) or an embed.
inline constexpr int kRawAttributes = QTextFormat::UserProperty + 1;
/// The embed insert ({kind: data}) as compact JSON.
inline constexpr int kEmbed = QTextFormat::UserProperty + 2;
/// A stable id per embed instance, so presenters survive relayouts.
inline constexpr int kInstanceId = QTextFormat::UserProperty + 3;
}  // namespace mirror_property

/// Object type of embed characters in the mirrored document.
inline constexpr int kEmbedObjectType = QTextFormat::UserObject + 1;

}  // namespace vorlen::editor
