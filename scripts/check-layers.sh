#!/usr/bin/env bash
# Include-layer check: a file under src/ includes only its own layer and the layers below it, and a
# core file never includes a ui/ header; a ui/ folder may include its own folder's core.
# Text-format check: a view in a ui/ folder makes its labels with plainLabel/richLabel (a bare QLabel
# guesses rich text from what it shows, outside data included), a QLabel subclass sets its format,
# and a tool tip is a literal or goes through plainToolTip.
# Outside-text check: Markdown and HTML reach a text document only through OutsideMarkdownDocument
# (Qt's own setMarkdown, setHtml and insertHtml read any file a picture in the text names).
# Circle check: two files of one folder (a file being its .h and .cpp together) never include each
# other; the pairs listed in include-circles-known.txt beside this script are the old ones left.
# Colour check: a view (a .cpp in a ui/ folder) names no colour of its own (#rrggbb, QColor or
# rgba() of numbers, a named Qt colour, white or black in a style sheet): it takes it from Theme.
# Usage: check-layers.sh [root]   (root holds src/; defaults to the repository)
# Prints every offence as file:line: what, and fails when there is one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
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
known_circles="$here/include-circles-known.txt"
find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 -r awk -v known="$known_circles" '
BEGIN {
    while ((getline line < known) > 0) {
        if (line !~ /^#/ && split(line, pair, " ") == 2) allowed[pair[1] SUBSEP pair[2]] = 1
    }
}
function unit(p) { sub(/\.(h|cpp)$/, "", p); return p }
function folder(p) { sub(/\/[^\/]*$/, "", p); return p }
/^[ \t]*#[ \t]*include[ \t]*"/ {
    inc = $0
    sub(/^[^"]*"/, "", inc)
    sub(/".*$/, "", inc)
    dir = folder(FILENAME)
    # An include with a folder names a path under src/, else one beside the including file.
    target = index(inc, "/") ? "src/" inc : dir "/" inc
    if (folder(target) != dir) next
    a = unit(FILENAME); b = unit(target)
    if (a == b || ((a SUBSEP b) in where)) next
    where[a SUBSEP b] = FILENAME ":" FNR ": #include \"" inc "\""
}
END {
    bad = 0
    for (k in where) {
        split(k, ab, SUBSEP)
        if (((ab[2] SUBSEP ab[1]) in where) && !((ab[1] SUBSEP ab[2]) in allowed) &&
            !((ab[2] SUBSEP ab[1]) in allowed)) {
            printf "%s: makes a circle with %s\n", where[k], ab[2]; bad = 1
        }
    }
    exit bad
}
' || { echo "check-layers: include circles between two files of one folder above" >&2; status=1; }

find src -type f -path '*/ui/*' -name '*.cpp' ! -path 'src/foundation/theme*' -print0 | sort -z |
    xargs -0 -r awk '
/^[ \t]*(\/\/|\*)/ { next }
/#[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]([^0-9A-Za-z_]|$)/ || /QColor\([ \t]*[0-9]/ || /QColor::fromRgba?\([ \t]*[0-9]/ ||
/(^|[^.A-Za-z0-9_])rgba?\([ \t]*[0-9]/ || /Qt::(red|green|blue|black|white|gray|yellow|cyan|magenta)([^A-Za-z0-9_]|$)/ ||
/(color|background)[a-z-]*[ \t]*:[ \t]*(white|black)([^A-Za-z0-9_-]|$)/ {
    printf "%s:%d: a colour literal in a view: name it in Theme\n", FILENAME, FNR; bad = 1
}
END { exit bad }
' || { echo "check-layers: colours that do not come from Theme above" >&2; status=1; }
exit "${status:-0}"
