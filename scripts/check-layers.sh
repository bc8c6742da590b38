#!/usr/bin/env bash
# Include-layer check: a file under src/ includes only its own layer and the layers below it, and a
# core file never includes a ui/ header; a ui/ folder may include its own folder's core.
# Text-format check: a view in a ui/ folder makes its labels with plainLabel/richLabel (a bare QLabel
# guesses rich text from what it shows, outside data included), a QLabel subclass sets its format,
# and a tool tip is a literal or goes through plainToolTip.
# Outside-text check: Markdown and HTML reach a text document only through OutsideMarkdownDocument
# (Qt's own setMarkdown, setHtml and insertHtml read any file a picture in the text names).
# Usage: check-layers.sh [root]   (root holds src/; defaults to the repository)
# Prints every offence as file:line: what, and fails when there is one.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
[ -d src ] || { echo "check-layers: no src/ under $root" >&2; exit 2; }

find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z | xargs -0 -r awk '
BEGIN {
    # Layers, lowest first; folders on one line share a layer.
    n = split("platform|foundation|models|db|sync transfer|account|editor controls|" \
              "notes voice detail long_note assistant writing export discovery safety_box " \
              "sharing settings webview|shell", layers, "|")
    for (i = 1; i <= n; ++i) {
        m = split(layers[i], names, " ")
        for (j = 1; j <= m; ++j) rank[names[j]] = i
    }
    bad = 0
}
# The layer folder of a path relative to src/, and whether it lies in a ui/ folder.
function top(p,   parts) { split(p, parts, "/"); return parts[1] }
function in_ui(p) { return p ~ /(^|\/)ui\// }
/^[ \t]*#[ \t]*include[ \t]*"/ {
    inc = $0
    sub(/^[^"]*"/, "", inc)
    sub(/".*$/, "", inc)
    file = FILENAME
    rel = substr(file, 5)  # without "src/"
    dir = rel
    sub(/\/[^\/]*$/, "", dir)
    # An include names a path under src/, or else one beside the including file.
    target = (top(inc) in rank) ? inc : dir "/" inc
    if (!(top(target) in rank) || !(top(rel) in rank)) next
    from = top(rel); to = top(target)
    why = ""
    if (rank[to] > rank[from]) {
        why = "a lower layer (" from ") includes a higher one (" to ")"
    } else if (in_ui(target) && !in_ui(rel)) {
        why = "a core file includes a ui/ header"
    }
    if (why != "") {
        printf "%s:%d: #include \"%s\": %s\n", file, FNR, inc, why
        bad = 1
    }
}
END { exit bad }
' || { echo "check-layers: include-layer violations above" >&2; status=1; }

find src -type f -path '*/ui/*' -name '*.cpp' ! -path 'src/foundation/ui/plain_text.cpp' -print0 | sort -z |
    xargs -0 -r awk '
function subclassCheck() {
    if (subclassLine && !formatted) {
        printf "%s:%d: a QLabel subclass without setTextFormat\n", file, subclassLine; bad = 1
    }
}
FNR == 1 { subclassCheck(); file = FILENAME; subclassLine = 0; formatted = 0 }
/setTextFormat\(/ { formatted = 1 }
/new QLabel[^A-Za-z_]/ || /^[ \t]*QLabel [A-Za-z_]+[({;]/ {
    printf "%s:%d: a bare QLabel: use plainLabel or richLabel\n", FILENAME, FNR; bad = 1
}
/:[ \t]*QLabel\(/ { subclassLine = FNR }
/setToolTip\(|QToolTip::showText\(/ && !/plainToolTip\(/ {
    arg = $0
    sub(/^.*setToolTip\(/, "", arg)
    if (arg !~ /^(QStringLiteral\("[^"]*"\)|QString\(\))\);/ || $0 ~ /QToolTip::showText\(/) {
        printf "%s:%d: a tool tip that is not a literal: wrap it in plainToolTip\n", FILENAME, FNR; bad = 1
    }
}
END { subclassCheck(); exit bad }
' || { echo "check-layers: labels or tool tips without an explicit text format above" >&2; status=1; }
find src -type f \( -name '*.h' -o -name '*.cpp' \) ! -path 'src/foundation/outside_markdown_document.*' -print0 |
    sort -z | xargs -0 -r awk '
/(^|[^A-Za-z0-9_])(setMarkdown|setHtml|insertHtml)[ \t]*\(/ && !/^[ \t]*\/\// {
    printf "%s:%d: Markdown or HTML into a text document: use OutsideMarkdownDocument\n", FILENAME, FNR; bad = 1
}
END { exit bad }
' || { echo "check-layers: outside text rendered without OutsideMarkdownDocument above" >&2; status=1; }
exit "${status:-0}"
