/*
 * Turns the bytes of an uploaded zip into memos and their pictures, or into the message that
 * refuses it. readFlomoExport works in stages whose order matters: the archive's directory is
 * checked entry by entry, one HTML page is chosen and unpacked, its encoding and nesting are
 * checked, and the parsed tree is walked for memos. The tree helpers use explicit stacks, so deep
 * markup costs heap rather than call stack. Later stages hold pointers into the list of accepted
 * entries, and a picture is unpacked when a memo first names it. The first failure ends the
 * import.
 */
#include "local_service/routes/flomo_import.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cctype>

#include <gumbo.h>
#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <vector>

namespace vorlen::local {

namespace {

// zip_discard closes the archive without writing anything back and also frees the source the
// archive took over on opening.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
// An open entry has to be closed before its archive; the handle in `read` is local to one call, so
// it goes first.
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Nesting depth of the markup, counted cheaply before the parser builds (and later frees,
// recursively) its tree.
int markupDepth(const QByteArray& html) {
    // Elements without an end tag would raise the depth and never lower it again. "!doctype" and
    // "!--" are in the list because the name scan below accepts '!' and '-'.
    static const QByteArrayList kVoid = {"area",   "base",  "br",    "col",      "embed",
                                         "hr",     "img",   "input", "link",     "meta",
                                         "source", "track", "wbr",   "!doctype", "!--"};
    int depth = 0;
    int deepest = 0;
    // The second condition keeps at(i + 1) in range when '<' is the last byte.
    for (qsizetype i = html.indexOf('<'); i >= 0 && i + 1 < html.size(); i = html.indexOf('<', i + 1)) {
        const bool closing = html.at(i + 1) == '/';
        qsizetype start = i + (closing ? 2 : 1);
        qsizetype end = start;
        while (end < html.size() &&
               (std::isalnum(uchar(html.at(end))) || html.at(end) == '!' || html.at(end) == '-')) {
            ++end;
        }
        const QByteArray name = html.mid(start, end - start).toLower();
        // A '<' followed by a space or another sign, as in "a < b", opens no tag.
        if (name.isEmpty()) {
            continue;
        }
        const qsizetype close = html.indexOf('>', end);
        const bool selfClosing = close > 0 && html.at(close - 1) == '/';
        if (closing) {
            // Held at zero, so surplus end tags do not offset later openings: "</p></p><div>"
            // still gives 1. "<div><p></p><br></div>" runs 1, 2, 1, 1, 0 and returns 2.
            depth = std::max(0, depth - 1);
        } else if (!kVoid.contains(name) && !selfClosing) {
            deepest = std::max(deepest, ++depth);
        }
    }
    return deepest;
}

// Compares whole class words, case included: class="memo pinned" has "memo", class="memos" does
// not.
bool hasClass(const GumboElement& e, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&e.attributes, "class");
    if (!a) {
        return false;
    }
    return QString::fromUtf8(a->value)
        .split(QLatin1Char(' '), Qt::SkipEmptyParts)
        .contains(QLatin1String(name));
}

// The text under `node`, with a new line after each paragraph; walked with a stack of our own.
QString textOf(const GumboNode* node) {
    QString out;
    // `after` marks the second visit to a paragraph or list item, made once its children are done.
    struct Step {
        const GumboNode* node;
        bool after;
    };
    std::vector<Step> stack{{node, false}};
    while (!stack.empty()) {
        const Step s = stack.back();
        stack.pop_back();
        if (s.after) {
            out += QLatin1Char('\n');
            continue;
        }
        // Gumbo gives text made of blanks its own node type; dropping it would join words that
        // stand between inline elements.
        if (s.node->type == GUMBO_NODE_TEXT || s.node->type == GUMBO_NODE_WHITESPACE) {
            out += QString::fromUtf8(s.node->v.text.text);
        } else if (s.node->type == GUMBO_NODE_ELEMENT) {
            const GumboElement& e = s.node->v.element;
            if (e.tag == GUMBO_TAG_P || e.tag == GUMBO_TAG_LI) {
                // Pushed before the children, so it is popped after all of them and the new line
                // follows their text.
                stack.push_back({s.node, true});
            } else if (e.tag == GUMBO_TAG_BR) {
                out += QLatin1Char('\n');
            }
            // Pushed last to first, so the first child is popped first and the text keeps document
            // order.
            for (unsigned i = e.children.length; i > 0; --i) {
                stack.push_back({static_cast<const GumboNode*>(e.children.data[i - 1]), false});
            }
        }
    }
    // Removes the last paragraph's new line as well: "<p>a</p><p>b</p>" collects "a\nb\n" and
    // returns "a\nb".
    return out.trimmed();
}

// Tags keep the order of their first appearance, without the '#' and without repeats: "#work plan
// #work #" gives just "work", as a lone '#' is no tag.
QStringList tagsOf(const QString& text) {
    QStringList tags;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (word.startsWith(QLatin1Char('#')) && word.size() > 1 && !tags.contains(word.mid(1))) {
            tags << word.mid(1);
        }
    }
    return tags;
}

// Every element under `root` with `cls`, in document order, found with a stack of our own.
std::vector<const GumboNode*> elementsWithClass(const GumboNode* root, const char* cls) {
    std::vector<const GumboNode*> found;
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT) {
            continue;
        }
        // The root is tested too, and a match does not end the descent, so an element nested in
        // another match is found as well.
        if (hasClass(n->v.element, cls)) {
            found.push_back(n);
        }
        const GumboVector& kids = n->v.element.children;
        for (unsigned i = kids.length; i > 0; --i) {
            stack.push_back(static_cast<const GumboNode*>(kids.data[i - 1]));
        }
    }
    return found;
}

// The same walk as elementsWithClass, choosing by tag. Images without a "src" are included, and
// the caller refuses the import for them.
std::vector<const GumboNode*> imagesUnder(const GumboNode* root) {
    std::vector<const GumboNode*> found;
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT) {
            continue;
        }
        if (n->v.element.tag == GUMBO_TAG_IMG) {
            found.push_back(n);
        }
        const GumboVector& kids = n->v.element.children;
        for (unsigned i = kids.length; i > 0; --i) {
            stack.push_back(static_cast<const GumboNode*>(kids.data[i - 1]));
        }
    }
    return found;
}

// A file of the archive that passed the checks: its position, its name with '/' as separator, and
// its declared unpacked size.
struct Entry {
    zip_uint64_t index = 0;
    QString name;
    qint64 size = 0;
};

}  // namespace

bool isHostileEntryName(const QByteArray& raw) {
    if (raw.isEmpty() || raw.contains('\0')) {
        return true;
    }
    QByteArray name = raw;
    // Done before the checks below, so that "\x" counts as absolute and "..\x" as a step upwards.
    name.replace('\\', '/');
    if (name.startsWith('/')) {
        return true;
    }
    // Refuses "C:x" as well as "C:/x". The cast is needed because isalpha is undefined for
    // negative char values.
    if (name.size() >= 2 && std::isalpha(uchar(name.at(0))) && name.at(1) == ':') {
        return true;
    }
    for (const QByteArray& part : name.split('/')) {
        // Compares whole components: "a/../b" is refused, "a..b.html" is accepted.
        if (part == "..") {
            return true;
        }
    }
    return false;
}

std::variant<FlomoExport, QString> readFlomoExport(const QByteArray& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads straight from `bytes`, which has to
    // stay unchanged until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return QStringLiteral("文件无法读取");
    }
    // A successful open hands the source to the archive; after a failed one it is still ours,
    // hence the zip_source_free below.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return QStringLiteral("文件不是有效的zip");
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > FlomoImportLimits::kMaxEntries) {
        return QStringLiteral("文件数量超出限制");
    }
    std::vector<Entry> entries;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The raw flag returns the name's bytes as stored, without conversion to another character
        // set, so the check below judges those bytes.
        if (zip_stat_index(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0 || !st.name) {
            return QStringLiteral("文件条目无法读取");
        }
        const QByteArray name(st.name);
        if (isHostileEntryName(name)) {
            return QStringLiteral("文件名不合法");
        }
        // libzip fills in just the fields flagged in `valid`, so the method is looked at only when
        // its flag is set.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            return QStringLiteral("不支持加密的文件");
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // For entries made on Unix the upper 16 bits hold the file mode: 0120777 masked with
        // S_IFMT is 0120000, a symbolic link. Other systems use these bits differently.
        if (zip_file_get_external_attributes(archive.get(), zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK) {
            return QStringLiteral("不支持链接文件");
        }
        const qint64 size = qint64(st.size);
        // The total grows only after the entry has passed its own limit. Eight entries of 64 MiB
        // reach 512 MiB exactly and pass; one more byte is refused.
        if (size > FlomoImportLimits::kMaxEntryBytes || (total += size) > FlomoImportLimits::kMaxTotalBytes) {
            return QStringLiteral("文件过大");
        }
        // Folder entries count towards the limits above but are not kept, so neither the page nor
        // a picture can be one.
        if (!name.endsWith('/')) {
            entries.push_back({zip_uint64_t(i),
                               QString::fromUtf8(name).replace(QLatin1Char('\\'), QLatin1Char('/')), size});
        }
    }
    // Reads at most the declared size and one byte more: an entry inflating past its size is refused.
    const auto read = [&archive](const Entry& e) -> std::optional<QByteArray> {
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), e.index, 0));
        if (!file) {
            return std::nullopt;
        }
        // The spare byte makes an overlong entry visible: with 10 declared, 11 bytes fail the
        // comparison below, and so do 9.
        QByteArray data(e.size + 1, Qt::Uninitialized);
        qint64 got = 0;
        // zip_fread may return less than was asked for, so reading goes on until the buffer is
        // full or the entry ends.
        while (got < data.size()) {
            const zip_int64_t n = zip_fread(file.get(), data.data() + got, zip_uint64_t(data.size() - got));
            if (n < 0) {
                return std::nullopt;
            }
            if (n == 0) {
                break;
            }
            got += n;
        }
        if (got != e.size) {
            return std::nullopt;
        }
        data.truncate(got);
        return data;
    };
    const Entry* page = nullptr;
    // Fewer slashes win and the first of equals stays: "a/index.html" beats "a/b/x.html". The
    // pointer holds because `entries` no longer changes.
    for (const Entry& e : entries) {
        if (e.name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) &&
            (!page || e.name.count(QLatin1Char('/')) < page->name.count(QLatin1Char('/')))) {
            page = &e;
        }
    }
    if (!page) {
        return QStringLiteral("未找到笔记文件");
    }
    // The page has a lower limit than other entries, 32 MiB against 64, checked before it is
    // unpacked.
    if (page->size > FlomoImportLimits::kMaxHtmlBytes) {
        return QStringLiteral("笔记文件过大");
    }
    const std::optional<QByteArray> html = read(*page);
    if (!html) {
        return QStringLiteral("笔记文件无法读取");
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily, so the assignment to a QString is what runs it and sets the error
    // flag. Being stateless, the decoder also reports a character cut off at the end.
    const QString decoded = utf8.decode(*html);
    if (utf8.hasError()) {
        return QStringLiteral("笔记文件不是UTF-8编码");
    }
    Q_UNUSED(decoded);
    if (markupDepth(*html) > FlomoImportLimits::kMaxHtmlDepth) {
        return QStringLiteral("笔记文件层级过深");
    }
    // The tree keeps pointers into the source text, so `html` has to outlive it; declared earlier,
    // it is destroyed later.
    std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> doc(
        gumbo_parse_with_options(&kGumboDefaultOptions, html->constData(), size_t(html->size())),
        [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
    if (!doc) {
        return QStringLiteral("笔记文件无法解析");
    }
    // When two entries share a name after the change of separators, the later one replaces the
    // earlier.
    QHash<QString, const Entry*> byName;
    for (const Entry& e : entries) {
        byName.insert(e.name, &e);
    }
    // Image paths are relative to the page: for "flomo/index.html" this is "flomo/", for a page at
    // the top it is empty.
    const QString folder = page->name.contains(QLatin1Char('/'))
                               ? page->name.left(page->name.lastIndexOf(QLatin1Char('/')) + 1)
                               : QString();
    FlomoExport out;
    for (const GumboNode* memo : elementsWithClass(doc->root, "memo")) {
        FlomoMemo m;
        // The first match counts; a memo without a time keeps an empty one.
        for (const GumboNode* t : elementsWithClass(memo, "time")) {
            m.time = textOf(t);
            break;
        }
        for (const GumboNode* c : elementsWithClass(memo, "content")) {
            m.text = textOf(c);
            break;
        }
        m.tags = tagsOf(m.text);
        for (const GumboNode* img : imagesUnder(memo)) {
            const GumboAttribute* src = gumbo_get_attribute(&img->v.element.attributes, "src");
            const QByteArray raw = src ? QByteArray(src->value) : QByteArray();
            // A picture is only ever one of the export's own entries.
            if (isHostileEntryName(raw) || raw.contains(':')) {
                return QStringLiteral("图片路径不合法");
            }
            const QString name = folder + QString::fromUtf8(raw).replace(QLatin1Char('\\'), QLatin1Char('/'));
            const Entry* entry = byName.value(name);
            if (!entry) {
                return QStringLiteral("图片不在导出文件中");
            }
            // Memos may share a picture: it is unpacked once, while each memo lists its name.
            if (!out.pictures.contains(name)) {
                const std::optional<QByteArray> picture = read(*entry);
                if (!picture) {
                    return QStringLiteral("图片无法读取");
                }
                out.pictures.insert(name, *picture);
            }
            m.pictures << name;
        }
        // A memo with neither text nor pictures is left out, even if it has a time.
        if (!m.text.isEmpty() || !m.pictures.isEmpty()) {
            out.memos << m;
        }
    }
    return out;
}

}  // namespace vorlen::local
