#include "editor/markdown_to_delta.h"

#include "editor/latex_math.h"
#include "editor/markdown_parser.h"
#include "editor/text_patterns.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMarkdown, "vorlen.editor.markdown", QtInfoMsg)

namespace vorlen::editor {

namespace {

QRegularExpression compile(const QString& pattern, bool multiline = false) {
    QRegularExpression re(jsPattern(pattern), multiline ? QRegularExpression::MultilineOption
                                                        : QRegularExpression::NoPatternOption);
    re.optimize();
    return re;
}

QStringList splitCells(const QString& line) {
    QStringList cells;
    for (const QString& piece : line.trimmed().split(QLatin1Char('|'))) {
        const QString cell = piece.trimmed();
        if (!cell.isEmpty()) {
            cells.append(cell);
        }
    }
    return cells;
}

}  // namespace

QString MarkdownToDelta::placeholder(int index) {
    return QStringLiteral("<<<TABLE_PLACEHOLDER_") + QString::number(index) + QStringLiteral(">>>");
}

MarkdownToDelta::Protected MarkdownToDelta::protectNonCheckboxLists(const QString& text) {
    static const QRegularExpression item =
        compile(QStringLiteral("^(\\s*-\\s+\\[([^\\]]*)\\]\\s*)(.*)"), true);
    static const QRegularExpression checkbox =
        compile(QStringLiteral("^(\\s*-\\s+\\[(\\s|x|X)\\]\\s*)"), true);
    static const QRegularExpression bracket(QStringLiteral("\\[[^\\]]*\\]"));
    Protected out;
    qsizetype last = 0;
    auto it = item.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString whole = m.captured(0);
        const QString rest = m.captured(3);
        // Checkbox items and bullet links ("[text](target)") keep their meaning for the parser.
        const bool isLink = m.captured(1).endsWith(QLatin1Char(']')) && rest.startsWith(QLatin1Char('('));
        if (checkbox.match(whole).hasMatch() || isLink) {
            continue;
        }
        out.items.append(whole);
        QString head = m.captured(1);
        head.replace(bracket, QStringLiteral("[PROTECTED]"));
        out.processedText += text.mid(last, m.capturedStart() - last) + head + rest;
        last = m.capturedEnd();
    }
    out.processedText += text.mid(last);
    return out;
}

Delta MarkdownToDelta::restoreProtectedItems(Delta delta, const QStringList& items) {
    if (items.isEmpty()) {
        return delta;
    }
    static const QRegularExpression firstBracket(QStringLiteral("\\[([^\\]]*)\\]"));
    static const QString marker = QStringLiteral("[PROTECTED]");
    int k = 0;
    QList<DeltaOp> ops = delta.takeOps();
    Delta out;
    out.reserve(ops.size());
    for (DeltaOp& op : ops) {
        if (!op.isTextInsert() || !op.text.contains(marker)) {
            out.push(std::move(op));
            continue;
        }
        QString text;
        qsizetype from = 0;
        while (true) {
            const qsizetype at = op.text.indexOf(marker, from);
            if (at < 0 || k >= items.size()) {
                break;
            }
            const auto m = firstBracket.match(items.at(k++));
            text += op.text.mid(from, at - from) + QLatin1Char('[') + m.captured(1) + QLatin1Char(']');
            from = at + marker.size();
        }
        text += op.text.mid(from);
        out.push(DeltaOp::insert(text, op.attributes));
    }
    return out;
}

bool MarkdownToDelta::isValidTable(const QString& run) {
    static const QRegularExpression separator = compile(QStringLiteral("^\\|[\\s:|-]+\\|$"));
    QStringList lines;
    for (const QString& l : run.split(QLatin1Char('\n'))) {
        if (!l.trimmed().isEmpty()) {
            lines.append(l);
        }
    }
    if (lines.size() < 3) {
        return false;
    }
    if (!std::all_of(lines.begin(), lines.end(),
                     [](const QString& l) { return l.contains(QLatin1Char('|')); })) {
        return false;
    }
    return separator.match(lines.at(1).trimmed()).hasMatch();
}

std::optional<TableData> MarkdownToDelta::parseMarkdownTable(const QString& run) {
    const QStringList lines = removeZeroWidth(run).trimmed().split(QLatin1Char('\n'));
    if (lines.size() < 2) {
        return std::nullopt;
    }
    TableData table;
    table.headers = splitCells(lines.at(0));
    if (table.headers.isEmpty()) {
        return std::nullopt;
    }
    if (lines.at(1).trimmed().contains(QLatin1Char('|'))) {
        for (const QString& piece : splitCells(lines.at(1))) {
            if (piece.startsWith(QLatin1Char(':')) && piece.endsWith(QLatin1Char(':'))) {
                table.alignments.append(QStringLiteral("center"));
            } else if (piece.endsWith(QLatin1Char(':'))) {
                table.alignments.append(QStringLiteral("right"));
            } else {
                table.alignments.append(QStringLiteral("left"));
            }
        }
    }
    const qsizetype n = table.headers.size();
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty()) {
            continue;
        }
        QStringList cells = splitCells(lines.at(i));
        if (cells.isEmpty()) {
            continue;
        }
        while (cells.size() < n) {
            cells.append(QString());
        }
        table.rows.append(cells.mid(0, n));
    }
    return table;
}

MarkdownToDelta::TableCut MarkdownToDelta::preprocessTables(const QString& text, bool alwaysLeadingBreak) {
    static const QRegularExpression runs =
        compile(QStringLiteral("(?:^|\\n)(\\|[^\\r\\n]*\\|(?:\\r?\\n\\|[^\\r\\n]*\\|)*)"), true);
    TableCut out;
    qsizetype last = 0;
    int n = 0;
    auto it = runs.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString run = m.captured(1);
        if (!isValidTable(run)) {
            continue;
        }
        auto table = parseMarkdownTable(run);
        if (!table) {
            qCWarning(lcMarkdown) << "表格解析错误: "
                                  << "no header cells";
            continue;
        }
        out.tables.append({n, *table});
        const bool leading = alwaysLeadingBreak || m.capturedStart() != 0;
        out.processedText += text.mid(last, m.capturedStart() - last) +
                             (leading ? QStringLiteral("\n") : QString()) + placeholder(n) +
                             QStringLiteral("\n");
        last = m.capturedEnd();
        ++n;
    }
    out.processedText += text.mid(last);
    return out;
}

QString MarkdownToDelta::removeCodeBlocks(const QString& text) {
    static const QRegularExpression image = compile(QStringLiteral("!\\[.*?\\]\\(.*?\\)"));
    static const QRegularExpression citation = compile(QStringLiteral("\\[citation:\\d+\\]"));
    static const QRegularExpression footnote = compile(QStringLiteral("^\\[\\^(\\w+)\\]:.*$"), true);
    QString t = text;
    t.remove(image);
    t.remove(citation);
    t.replace(footnote, QString());
    return t;
}

Delta MarkdownToDelta::insertTables(Delta delta, const QList<CutTable>& tables) {
    if (tables.isEmpty()) {
        return delta;
    }
    static const QString prefix = QStringLiteral("<<<TABLE_PLACEHOLDER_");
    static const QRegularExpression mark(QStringLiteral("<<<TABLE_PLACEHOLDER_(\\d+)>>>"));
    QHash<int, const TableData*> byIndex;
    for (const auto& t : tables) {
        byIndex.insert(t.index, &t.data);
    }
    QList<DeltaOp> ops = delta.takeOps();
    Delta out;
    out.reserve(ops.size() + 2 * tables.size());
    for (DeltaOp& op : ops) {
        if (!op.isTextInsert() || !op.text.contains(prefix)) {
            out.push(std::move(op));
            continue;
        }
        // Placeholders of tables in the list become table embeds; others stay as text.
        qsizetype last = 0;
        auto it = mark.globalMatch(op.text);
        while (it.hasNext()) {
            const auto m = it.next();
            const auto found = byIndex.constFind(m.captured(1).toInt());
            if (found == byIndex.constEnd()) {
                continue;
            }
            out.insert(op.text.mid(last, m.capturedStart() - last), op.attributes);
            out.insertEmbed(Embeds::table(**found), op.attributes);
            last = m.capturedEnd();
        }
        out.insert(op.text.mid(last), op.attributes);
    }
    return out;
}

Delta MarkdownToDelta::processUnparsedBold(Delta delta) {
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    static const QString marker = QStringLiteral("**");
    if (std::none_of(delta.ops().begin(), delta.ops().end(),
                     [](const DeltaOp& op) { return op.isTextInsert() && op.text.contains(marker); })) {
        return delta;
    }
    QList<DeltaOp> ops = delta.takeOps();
    Delta out;
    out.reserve(ops.size());
    for (DeltaOp& op : ops) {
        if (!op.isTextInsert() || !op.text.contains(marker)) {
            out.push(std::move(op));
            continue;
        }
        qsizetype last = 0;
        auto it = bold.globalMatch(op.text);
        QJsonObject boldAttrs = op.attributes;
        boldAttrs.insert(QStringLiteral("bold"), true);
        while (it.hasNext()) {
            const auto m = it.next();
            out.insert(op.text.mid(last, m.capturedStart() - last), op.attributes);
            out.insert(m.captured(1), boldAttrs);
            last = m.capturedEnd();
        }
        out.insert(op.text.mid(last), op.attributes);
    }
    return out;
}

Delta MarkdownToDelta::processCheckboxInDelta(Delta delta) {
    if (lcMarkdown().isDebugEnabled()) {
        qCDebug(lcMarkdown) << "原始 Delta 结构: " << delta.ops().size();
        for (const auto& op : delta.ops()) {
            if (op.attributes.contains(QStringLiteral("list"))) {
                qCDebug(lcMarkdown) << "发现列表项: text=" << op.text.size() << op.attributes;
            }
        }
        qCDebug(lcMarkdown) << "处理后 Delta 结构: " << delta.ops().size();
    }
    return delta;
}

Delta MarkdownToDelta::markdownToDeltaIsolate(const QString& markdown) {
    static const QRegularExpression numbered = compile(QStringLiteral("^(\\d+)\\.(?=\\s)"), true);
    const QString clean = removeZeroWidth(markdown);
    const Protected prot = protectNonCheckboxLists(clean);
    const TableCut cut = preprocessTables(prot.processedText);
    QString text = removeCodeBlocks(cut.processedText);
    text.replace(numbered, QStringLiteral("\\1、"));
    Delta delta = MarkdownParser::toDelta(text);
    delta = processUnparsedBold(std::move(delta));
    delta = LatexMathHandler::processLatexMathInDelta(std::move(delta));
    delta = insertTables(std::move(delta), cut.tables);
    return restoreProtectedItems(std::move(delta), prot.items);
}

Delta MarkdownToDelta::pasteConversion(const QString& markdown, int extentOffset) {
    const QString clean = removeZeroWidth(markdown);
    const Protected prot = protectNonCheckboxLists(clean);
    const TableCut cut = preprocessTables(prot.processedText);
    const QString text = removeCodeBlocks(cut.processedText);
    Delta delta = MarkdownParser::toDelta(text);
    delta = processUnparsedBold(std::move(delta));
    delta = restoreProtectedItems(std::move(delta), prot.items);
    delta = LatexMathHandler::processLatexMathInDelta(std::move(delta));
    delta = insertTables(std::move(delta), cut.tables);
    delta = processCheckboxInDelta(std::move(delta));
    Delta out;
    out.retain(extentOffset);
    out.concatInPlace(std::move(delta));
    return out;
}

}  // namespace vorlen::editor
