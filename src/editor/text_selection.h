#pragma once

#include <algorithm>

namespace vorlen::editor {

/// A selection of a document: base where it started, extent where the caret is.
struct TextSelection {
    int baseOffset = 0;
    int extentOffset = 0;

    static TextSelection collapsed(int offset) { return {offset, offset}; }
    [[nodiscard]] int start() const { return std::min(baseOffset, extentOffset); }
    [[nodiscard]] int end() const { return std::max(baseOffset, extentOffset); }
    [[nodiscard]] bool isCollapsed() const { return baseOffset == extentOffset; }
    bool operator==(const TextSelection&) const = default;
};

}  // namespace vorlen::editor
