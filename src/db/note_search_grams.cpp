#include "db/note_search_grams.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QtConcurrent/QtConcurrentRun>

#include <QChar>

#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

constexpr uint32_t kExists = 1u << 0;
constexpr uint32_t kLive = 1u << 1;         // status == 1
constexpr uint32_t kTop = 1u << 2;          // no parent id, or an empty one
constexpr uint32_t kParentEmpty = 1u << 3;  // parent id ''
constexpr uint32_t kUnarchived = 1u << 4;
constexpr uint32_t kVaultYes = 1u << 5;
constexpr uint32_t kVaultNo = 1u << 6;
constexpr uint32_t kTodo = 1u << 7;
constexpr uint32_t kCollect = 1u << 8;
constexpr uint32_t kHasUid = 1u << 9;
constexpr uint32_t kUidEmpty = 1u << 10;
constexpr uint32_t kTypeValid = 1u << 11;
constexpr uint32_t kFolderValid = 1u << 12;
constexpr uint32_t kAttachmentNull = 1u << 13;
constexpr uint32_t kFrame = 1u << 14;
constexpr uint32_t kLinkVideo = 1u << 15;
constexpr uint32_t kLinkAudio = 1u << 16;
constexpr uint32_t kParent = 1u << 17;  // some append record's note (kept until the row is read again)
// What the trigram index reads apart from LIKE in a row (its match there is checked on the row):
constexpr uint32_t kOdd = 1u << 18;         // a NUL inside, or a byte sequence LIKE reads as U+FFFD
constexpr uint32_t kFoldsAscii = 1u << 19;  // a character beyond ASCII whose case maps into it
constexpr uint32_t kCased = 1u << 20;       // a character beyond ASCII with any case mapping
constexpr uint32_t kOutsideOdd = 1u << 21;  // beyond ASCII or very long outside the names

// What the count's conditions test, each evaluated by SQLite itself so that its comparisons and
// patterns are exactly the statement's; the texts after them are read for the grams.
const char* const kFacts =
    "SELECT auto_id, CASE WHEN typeof(userId) = 'text' THEN userId END, status == 1, parent_id IS NULL "
    "OR parent_id == '', parent_id == '', is_archive == 0, is_vault == 1, is_vault IS NULL OR is_vault "
    "== 0, is_todo == 1, is_collect == 1, unique_id IS NOT NULL, unique_id == '', CASE WHEN typeof(type) "
    "= 'text' THEN type END, CASE WHEN typeof(folder_id) = 'integer' THEN folder_id END, attachment IS "
    "NULL, attachment like '%\"is_iframe\":1%', attachment like '%\"source_type\":4%', attachment like "
    "'%\"source_type\":3%', searchStr, attachment FROM TABLE_NOTE_LIST";
// The row a note's append record belongs to: one at most (unique per user and unique id).
const char* const kParents =
    "SELECT a.auto_id, p.auto_id FROM TABLE_NOTE_LIST a JOIN TABLE_NOTE_LIST p ON p.unique_id = "
    "a.parent_id AND p.userId = a.userId WHERE a.parent_id <> ''";
// Past this many rows written since the last count, building again off the UI thread is cheaper.
constexpr qsizetype kMostDirtyRows = 500;

// SQLite's reading of UTF-8 (what LIKE compares): a bad sequence is U+FFFD, a stray
// continuation byte stands for itself.
const unsigned char kTrans1[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

inline uint32_t readChar(const unsigned char*& z) {
    uint32_t c = *z++;
    if (c >= 0xc0) {
        c = kTrans1[c - 0xc0];
        while ((*z & 0xc0) == 0x80) {
            c = (c << 6) + (0x3f & *z++);
        }
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) {
            c = 0xFFFD;
        }
    }
    return c;
}

// LIKE folds ASCII letters only.
inline uint32_t fold(uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// A character keeps the high half empty; a pair's first character is never 0 (the text ends there).
inline quint64 charKey(uint32_t c) {
    return c;
}
inline quint64 pairKey(uint32_t a, uint32_t b) {
    return (quint64(a) << 32) | b;
}

// The characters of a text up to its first NUL (where LIKE stops), folded.
void decode(const unsigned char* text, std::vector<uint32_t>& out) {
    out.clear();
    if (!text) {
        return;
    }
    while (*text) {
        out.push_back(fold(readChar(text)));
    }
}

template <typename F>
void gramsOf(const uint32_t* begin, const uint32_t* end, F&& f) {
    for (const uint32_t* c = begin; c < end; ++c) {
        f(charKey(*c));
        if (c > begin) {
            f(pairKey(c[-1], *c));
        }
    }
}

// The case classes (kCased, kFoldsAscii) of a character beyond ASCII.
uint32_t caseClassOf(uint32_t c) {
    const char32_t u = char32_t(c);
    uint32_t out = 0;
    for (const char32_t m :
         {QChar::toLower(u), QChar::toUpper(u), QChar::toTitleCase(u), QChar::toCaseFolded(u)}) {
        out |= m != u ? kCased : 0;
        out |= m < 0x80 ? kCased | kFoldsAscii : 0;
    }
    return out;
}

inline uint32_t caseClass(uint32_t c) {
    static const std::vector<uint8_t> bmp = [] {
        std::vector<uint8_t> t(0x10000, 0);
        for (uint32_t c = 0x80; c < 0x10000; ++c) {
            const uint32_t k = caseClassOf(c);
            t[c] = uint8_t((k & kCased ? 1 : 0) | (k & kFoldsAscii ? 2 : 0));
        }
        return t;
    }();
    if (c >= 0x10000) {
        return caseClassOf(c);
    }
    const uint8_t k = bmp[c];
    return (k & 1 ? kCased : 0) | (k & 2 ? kFoldsAscii : 0);
}

// What of kOdd, kCased and kFoldsAscii the decoded characters of one column hold; `bytes` is the
// column's length (a NUL before its end stops LIKE, not the index).
uint32_t classesOf(const unsigned char* text, int bytes, const std::vector<uint32_t>& chars) {
    uint32_t out =
        text && bytes >= 0 && std::strlen(reinterpret_cast<const char*>(text)) != size_t(bytes) ? kOdd : 0;
    for (const uint32_t c : chars) {
        if (c >= 0x80) {
            out |= c == 0xFFFD ? kOdd : caseClass(c);
        }
    }
    return out;
}

// One column of a row: its text and its length in bytes (-1: not asked).
struct Column {
    const unsigned char* text = nullptr;
    int bytes = -1;
};

// The stretches of a row's characters its word term can meet: its text, and its attachment between
// the first "name":" and the last quote (where LIKE '%"name":"%word%"%' finds a word); `outside`
// gets the attachment's other parts. Returns the row's classes.
template <typename F, typename G>
uint32_t rowParts(Column text, Column attachment, std::vector<uint32_t>& scratch, F&& span, G&& outside) {
    decode(text.text, scratch);
    uint32_t classes = classesOf(text.text, text.bytes, scratch);
    span(scratch.data(), scratch.data() + scratch.size());
    decode(attachment.text, scratch);
    classes |= classesOf(attachment.text, attachment.bytes, scratch);
    static constexpr uint32_t kName[] = {'"', 'n', 'a', 'm', 'e', '"', ':', '"'};
    const auto at = std::search(scratch.begin(), scratch.end(), std::begin(kName), std::end(kName));
    if (at == scratch.end()) {
        outside(scratch.data(), scratch.data() + scratch.size());
        return classes;
    }
    const size_t from = size_t(at - scratch.begin()) + std::size(kName);
    // The pattern's own last quote is found at worst, so the search never runs off the start.
    const size_t to =
        size_t(std::find(scratch.rbegin(), scratch.rend(), uint32_t('"')).base() - scratch.begin()) - 1;
    outside(scratch.data(), scratch.data() + from);
    if (to > from) {
        span(scratch.data() + from, scratch.data() + to);
    }
    outside(scratch.data() + std::max(from, to), scratch.data() + scratch.size());
    return classes;
}

template <typename F>
void rowSpans(const unsigned char* text, const unsigned char* attachment, std::vector<uint32_t>& scratch,
              F&& span) {
    (void)rowParts({text}, {attachment}, scratch, span, [](const uint32_t*, const uint32_t*) {});
}

// Every gram (character, pair) of a row's stretches; a row may name one more than once.
template <typename F>
void rowGrams(const unsigned char* text, const unsigned char* attachment, std::vector<uint32_t>& scratch,
              F&& f) {
    rowSpans(text, attachment, scratch, [&](const uint32_t* b, const uint32_t* e) { gramsOf(b, e, f); });
}

// The one key of a word of one or two characters, as the pattern's LIKE reads it.
std::optional<quint64> wordKey(const QByteArray& word) {
    if (word.isEmpty() || word.contains('\0')) {
        return std::nullopt;
    }
    std::vector<uint32_t> chars;
    decode(reinterpret_cast<const unsigned char*>(word.constData()), chars);
    if (chars.size() == 1) {
        return charKey(chars[0]);
    }
    if (chars.size() == 2) {
        return pairKey(chars[0], chars[1]);
    }
    return std::nullopt;
}

const unsigned char* columnText(SQLite::Statement& st, int column) {
    return reinterpret_cast<const unsigned char*>(st.getColumn(column).getText());
}

}  // namespace

struct NoteSearchGrams::State {
    std::vector<uint32_t> flags;
    std::vector<uint16_t> user;  // 1 + the user's position in `users`, 0 for none
    std::vector<int32_t> type;
    std::vector<int32_t> folder;
    std::vector<int32_t> parent;  // the note an append record belongs to, -1 for none
    QList<QByteArray> users;
    QHash<QByteArray, int> userIndex;
    QHash<quint64, int> slots;
    std::vector<std::vector<quint64>> bits;  // per gram, a bit per row
    // Per row, its attachment's parts outside the names (ASCII, folded, parts apart by 0x01): where
    // the trigram index may match a word that LIKE does not find in the row.
    std::vector<char> outside;
    std::vector<uint32_t> outsideAt;
    std::vector<uint16_t> outsideLength;
    size_t outsideUnused = 0;  // bytes of rows read again since
    // The trigram index holds each row's current text only (it is kept through replaced rows).
    bool exactIndex = false;
    std::vector<uint32_t> scratch;
    std::string outsideScratch;
    // The slots again for the row pass: characters of the first plane by table, pairs by an open
    // hash (a pair is looked up only when both of its characters have slots).
    static constexpr uint16_t kNoSlot = 0xFFFF;
    std::vector<uint16_t> charSlots;
    std::vector<quint64> pairKeys;
    std::vector<uint16_t> pairSlots;
    int pairShift = 64;

    [[nodiscard]] size_t rows() const { return flags.size(); }

    template <typename T>
    static void grow(std::vector<T>& v, size_t size, T value) {
        if (v.capacity() < size) {
            v.reserve(size);  // exactly: resize alone would double it
        }
        v.resize(size, value);
    }

    void ensureRow(qint64 row) {
        if (row < qint64(rows())) {
            return;
        }
        const size_t size = std::max<size_t>(size_t(row) + 1, rows() + rows() / 16 + 1024);
        grow(flags, size, 0u);
        grow(user, size, uint16_t(0));
        grow(type, size, 0);
        grow(folder, size, 0);
        grow(parent, size, -1);
        grow(outsideAt, size, 0u);
        grow(outsideLength, size, uint16_t(0));
        for (auto& b : bits) {
            grow(b, (size + 63) / 64, quint64(0));
        }
    }

    bool addSlot(quint64 key) {
        if (bits.size() >= kNoSlot) {
            return false;
        }
        slots.insert(key, int(bits.size()));
        bits.emplace_back();
        return true;
    }

    void makeLookups() {
        charSlots.assign(0x10000, kNoSlot);
        qsizetype pairs = 0;
        for (auto it = slots.cbegin(); it != slots.cend(); ++it) {
            if (it.key() < 0x10000) {
                charSlots[size_t(it.key())] = uint16_t(it.value());
            }
            pairs += it.key() >> 32 ? 1 : 0;
        }
        size_t capacity = 16;
        pairShift = 60;
        while (capacity < size_t(pairs) * 2) {
            capacity *= 2;
            --pairShift;
        }
        pairKeys.assign(capacity, 0);
        pairSlots.assign(capacity, kNoSlot);
        for (auto it = slots.cbegin(); it != slots.cend(); ++it) {
            if (it.key() >> 32) {
                size_t at = size_t((it.key() * 0x9E3779B97F4A7C15ULL) >> pairShift);
                while (pairKeys[at] != 0) {
                    at = (at + 1) & (capacity - 1);
                }
                pairKeys[at] = it.key();
                pairSlots[at] = uint16_t(it.value());
            }
        }
    }

    [[nodiscard]] uint16_t charSlot(uint32_t c) const {
        if (c < 0x10000) {
            return charSlots[c];
        }
        const auto it = slots.constFind(charKey(c));
        return it == slots.cend() ? kNoSlot : uint16_t(*it);
    }

    [[nodiscard]] uint16_t pairSlot(quint64 key) const {
        const size_t mask = pairKeys.size() - 1;
        for (size_t at = size_t((key * 0x9E3779B97F4A7C15ULL) >> pairShift);; at = (at + 1) & mask) {
            if (pairKeys[at] == key) {
                return pairSlots[at];
            }
            if (pairKeys[at] == 0) {
                return kNoSlot;
            }
        }
    }

    bool clearRow(qint64 row) {
        if (row < 0 || row >= qint64(rows())) {
            return true;
        }
        flags[size_t(row)] = 0;
        user[size_t(row)] = 0;
        outsideUnused += outsideLength[size_t(row)];
        outsideLength[size_t(row)] = 0;
        for (auto& b : bits) {
            b[size_t(row) / 64] &= ~(quint64(1) << (row % 64));
        }
        return true;
    }

    // Reads the row at the statement's cursor (the columns of kFacts); false when the users do not
    // fit the index.
    bool setRow(SQLite::Statement& st) {
        const qint64 row = st.getColumn(0).getInt64();
        if (row < 0 || row > qint64(INT32_MAX)) {
            return false;
        }
        ensureRow(row);
        clearRow(row);
        const size_t r = size_t(row);
        uint32_t f = kExists;
        auto flag = [&](int column, uint32_t bit) {
            if (st.getColumn(column).getInt() != 0) {
                f |= bit;
            }
        };
        flag(2, kLive);
        flag(3, kTop);
        flag(4, kParentEmpty);
        flag(5, kUnarchived);
        flag(6, kVaultYes);
        flag(7, kVaultNo);
        flag(8, kTodo);
        flag(9, kCollect);
        flag(10, kHasUid);
        flag(11, kUidEmpty);
        flag(14, kAttachmentNull);
        flag(15, kFrame);
        flag(16, kLinkVideo);
        flag(17, kLinkAudio);
        if (!st.isColumnNull(1)) {
            const QByteArray id(static_cast<const char*>(st.getColumn(1).getBlob()),
                                st.getColumn(1).getBytes());
            int at = userIndex.value(id, 0);
            if (at == 0) {
                if (users.size() >= 65535) {
                    return false;
                }
                users.append(id);
                at = int(users.size());
                userIndex.insert(id, at);
            }
            user[r] = uint16_t(at);
        }
        if (!st.isColumnNull(12)) {
            // The type is compared as text with a code written out as a number.
            const QByteArray text(static_cast<const char*>(st.getColumn(12).getBlob()),
                                  st.getColumn(12).getBytes());
            bool ok = false;
            const int code = text.toInt(&ok);
            if (ok && QByteArray::number(code) == text) {
                f |= kTypeValid;
                type[r] = code;
            }
        }
        if (!st.isColumnNull(13)) {
            const qint64 id = st.getColumn(13).getInt64();
            if (id >= INT32_MIN && id <= INT32_MAX) {
                f |= kFolderValid;
                folder[r] = int32_t(id);
            }
        }
        const size_t word = r / 64;
        const quint64 bit = quint64(1) << (r % 64);
        outsideScratch.clear();
        bool outsideAscii = true;
        const auto keepOutside = [&](const uint32_t* b, const uint32_t* e) {
            if (!outsideScratch.empty()) {
                outsideScratch.push_back('\x01');
            }
            for (const uint32_t* c = b; c < e; ++c) {
                outsideAscii = outsideAscii && *c < 0x80;
                outsideScratch.push_back(char(*c & 0x7F));
            }
        };
        const auto column = [&](int i) { return Column{columnText(st, i), st.getColumn(i).getBytes()}; };
        f |= rowParts(
            column(18), column(19), scratch,
            [&](const uint32_t* b, const uint32_t* e) {
                uint16_t before = kNoSlot;
                for (const uint32_t* c = b; c < e; ++c) {
                    const uint16_t slot = charSlot(*c);
                    if (slot != kNoSlot) {
                        bits[slot][word] |= bit;
                        if (before != kNoSlot) {
                            const uint16_t pair = pairSlot(pairKey(c[-1], *c));
                            if (pair != kNoSlot) {
                                bits[pair][word] |= bit;
                            }
                        }
                    }
                    before = slot;
                }
            },
            keepOutside);
        if (!outsideAscii || outsideScratch.size() > 0xFFFF) {
            f |= kOutsideOdd;
        } else if (!outsideScratch.empty()) {
            if (outsideUnused > outside.size() / 2 + (1u << 20)) {
                compactOutside();
            }
            if (outside.size() + outsideScratch.size() > UINT32_MAX) {
                return false;
            }
            outsideAt[r] = uint32_t(outside.size());
            outsideLength[r] = uint16_t(outsideScratch.size());
            outside.insert(outside.end(), outsideScratch.begin(), outsideScratch.end());
        }
        flags[r] = f;
        return true;
    }

    // Drops the bytes of rows read again since they were kept.
    void compactOutside() {
        std::vector<char> kept;
        kept.reserve(outside.size() - outsideUnused);
        for (size_t r = 0; r < rows(); ++r) {
            const size_t at = kept.size();
            kept.insert(kept.end(), outside.begin() + outsideAt[r],
                        outside.begin() + outsideAt[r] + outsideLength[r]);
            outsideAt[r] = uint32_t(at);
        }
        outside = std::move(kept);
        outsideUnused = 0;
    }

    // Whether the trigram index may have matched `folded` (an ASCII word) outside row `r`'s names.
    [[nodiscard]] bool outsideHolds(size_t r, const QByteArray& folded) const {
        return outsideLength[r] >= folded.size() &&
               ::memmem(outside.data() + outsideAt[r], outsideLength[r], folded.constData(),
                        size_t(folded.size())) != nullptr;
    }

    [[nodiscard]] qint64 bytes() const {
        qint64 n = qint64(flags.capacity()) * 4 + qint64(user.capacity()) * 2 + qint64(type.capacity()) * 4 +
                   qint64(folder.capacity()) * 4 + qint64(parent.capacity()) * 4;
        for (const auto& b : bits) {
            n += qint64(b.capacity()) * 8;
        }
        return n + qint64(slots.size()) * 24 + qint64(charSlots.capacity()) * 2 +
               qint64(pairKeys.capacity()) * 10 + qint64(outside.capacity()) +
               qint64(outsideAt.capacity()) * 4 + qint64(outsideLength.capacity()) * 2;
    }
};

namespace {

// The whole index from one snapshot of the file, on a read-only connection of its own.
std::shared_ptr<NoteSearchGrams::State> buildState(const QString& path) {
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY, 5000);
        db.exec("BEGIN");
        auto state = std::make_shared<NoteSearchGrams::State>();
        // Without one row per user and unique id, a note's count is not its rows'.
        SQLite::Statement unique(db,
                                 "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = "
                                 "'idx_note_user_unique'");
        if (!unique.executeStep() || unique.getColumn(0).getInt() == 0) {
            return nullptr;
        }
        SQLite::Statement kept(db,
                               "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = "
                               "'note_search_bi'");
        state->exactIndex = kept.executeStep() && kept.getColumn(0).getInt() != 0;
        // The grams found in more than a sixth of a sample of rows get their bits.
        QHash<quint64, QPair<int, int>> seen;
        int sampled = 0;
        SQLite::Statement sample(
            db, "SELECT searchStr, attachment FROM TABLE_NOTE_LIST WHERE auto_id % 16 = 0 ORDER BY auto_id");
        while (sample.executeStep()) {
            ++sampled;
            rowGrams(columnText(sample, 0), columnText(sample, 1), state->scratch, [&](quint64 key) {
                auto& e = seen[key];
                if (e.second != sampled) {
                    e.second = sampled;
                    ++e.first;
                }
            });
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            if (qint64(it.value().first) * 6 > sampled && !state->addSlot(it.key())) {
                return nullptr;  // a pair's characters must all have their slots
            }
        }
        state->makeLookups();
        SQLite::Statement top(db, "SELECT max(auto_id) FROM TABLE_NOTE_LIST");
        if (top.executeStep() && !top.isColumnNull(0)) {
            const qint64 highest = top.getColumn(0).getInt64();
            if (highest < 0 || highest > qint64(INT32_MAX)) {
                return nullptr;
            }
            state->ensureRow(highest);
        }
        SQLite::Statement facts(db, kFacts);
        while (facts.executeStep()) {
            if (!state->setRow(facts)) {
                return nullptr;
            }
        }
        SQLite::Statement parents(db, kParents);
        while (parents.executeStep()) {
            const qint64 a = parents.getColumn(0).getInt64();
            const qint64 p = parents.getColumn(1).getInt64();
            if (a >= 0 && a < qint64(state->rows()) && p >= 0 && p < qint64(state->rows())) {
                state->parent[size_t(a)] = int32_t(p);
                state->flags[size_t(p)] |= kParent;
            }
        }
        db.exec("COMMIT");
        state->scratch = {};
        state->outsideScratch = {};
        return state;
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("search grams: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

}  // namespace

std::optional<QString> searchTermPrefixEnd(const QString& text) {
    QList<uint> cps = text.toUcs4();
    if (cps.isEmpty() || cps.last() >= 0x10FFFF || (cps.last() >= 0xD7FF && cps.last() < 0xE000)) {
        return std::nullopt;
    }
    cps.last() += 1;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), cps.size());
}

namespace {

qint64 dataVersion(SQLite::Database& db) {
    SQLite::Statement st(db, "PRAGMA data_version");
    return st.executeStep() ? st.getColumn(0).getInt64() : -1;
}

inline bool bitAt(const std::vector<quint64>& b, size_t r) {
    return (b[r / 64] >> (r % 64)) & 1;
}

// Characters beyond ASCII that no case maps to or from and that are not letters of a cased script:
// the trigram index keeps them as they are, as LIKE does.
bool plainBeyondAscii(uint32_t c) {
    if (caseClass(c) != 0) {
        return false;
    }
    switch (QChar::category(char32_t(c))) {
        case QChar::Letter_Other:
        case QChar::Letter_Modifier:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Other:
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Modifier:
        case QChar::Separator_Space:
            return true;
        default:
            return false;
    }
}

// Calls `row` with each row id the trigram index names for `word` (`chars` as LIKE reads it): a
// phrase of its trigrams, or, for one or two characters, the terms that start with it (the texts
// are padded, so every piece starts one). False when the index cannot be read.
template <typename F>
bool forEachCandidate(SQLite::Database& db, const QByteArray& word, const std::vector<uint32_t>& chars,
                      F&& row) {
    QByteArray from;
    QByteArray to;
    const char* sql = nullptr;
    if (chars.size() >= 3) {
        sql = "SELECT rowid FROM note_search_index WHERE note_search_index MATCH ?1";
        from = '"' + word + '"';
    } else {
        const QString folded =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.data()), qsizetype(chars.size()));
        const auto end = searchTermPrefixEnd(folded);
        if (!end) {
            return false;
        }
        sql = "SELECT doc FROM note_search_terms WHERE term >= ?1 AND term < ?2";
        from = folded.toUtf8();
        to = end->toUtf8();
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.getHandle(), sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    sqlite3_bind_text(st, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT);
    if (!to.isEmpty()) {
        sqlite3_bind_text(st, 2, to.constData(), int(to.size()), SQLITE_TRANSIENT);
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        row(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

// Sets in `hit` the rows whose text or attachment names hold a word the short-word bits do not:
// the rows the trigram index names, each read again where the index and LIKE may read it apart.
// False when it cannot say exactly.
bool addIndexedWord(SQLite::Database& db, const NoteSearchGrams::State& s, const QByteArray& word,
                    std::vector<quint64>& hit) {
    std::vector<uint32_t> chars;
    decode(reinterpret_cast<const unsigned char*>(word.constData()), chars);
    if (!s.exactIndex || chars.empty()) {
        return false;
    }
    bool ascii = true;
    bool plain = true;
    for (const uint32_t c : chars) {
        // A quote or a control character could meet a row's parts joined in the index.
        if (c < 0x20 || c == '"' || (c >= 0x80 && (caseClass(c) & kFoldsAscii))) {
            return false;
        }
        ascii = ascii && c < 0x80;
        plain = plain && (c < 0x80 || plainBeyondAscii(c));
    }
    // The terms of a short word's range are its case-folded form, known here for plain words only.
    if (chars.size() < 3 && !plain) {
        return false;
    }
    // A plain word is read apart by the index only where a row's character folds into ASCII; any
    // other word wherever a row has a cased character beyond ASCII.
    const uint32_t readAgain = kOdd | kOutsideOdd | (plain ? kFoldsAscii : kCased);
    const QByteArray folded = ascii ? QByteArray(word).toLower() : QByteArray();
    std::vector<qint64> again;
    const size_t n = s.rows();
    const bool read = forEachCandidate(db, word, chars, [&](qint64 row) {
        if (row < 0 || size_t(row) >= n || !(s.flags[size_t(row)] & kExists) || bitAt(hit, size_t(row))) {
            return;
        }
        const size_t r = size_t(row);
        if ((s.flags[r] & readAgain) || (ascii && s.outsideHolds(r, folded))) {
            again.push_back(row);
        } else {
            hit[r / 64] |= quint64(1) << (r % 64);
        }
    });
    if (!read) {
        return false;
    }
    SQLite::Statement texts(db, "SELECT searchStr, attachment FROM TABLE_NOTE_LIST WHERE auto_id = ?");
    std::vector<uint32_t> scratch;
    for (const qint64 row : again) {
        texts.reset();
        texts.bind(1, int64_t(row));
        if (!texts.executeStep()) {
            continue;
        }
        bool found = false;
        rowSpans(columnText(texts, 0), columnText(texts, 1), scratch,
                 [&](const uint32_t* b, const uint32_t* e) {
                     found = found || std::search(b, e, chars.begin(), chars.end()) != e;
                 });
        if (found) {
            hit[size_t(row) / 64] |= quint64(1) << (row % 64);
        }
    }
    return true;
}

}  // namespace

NoteSearchGrams::NoteSearchGrams(QString path) : _path(std::move(path)) {}

NoteSearchGrams::~NoteSearchGrams() = default;

void NoteSearchGrams::rowWritten(qint64 rowId) {
    if (_buildStarted) {
        _dirty.insert(rowId);
    }
}

bool NoteSearchGrams::holdsWords(const Query& query) {
    return !query.words.isEmpty() &&
           std::all_of(query.words.cbegin(), query.words.cend(),
                       [](const QByteArray& w) { return !w.isEmpty() && !w.contains('\0'); });
}

void NoteSearchGrams::startBuild(SQLite::Database& db) {
    _state.reset();
    _dirty.clear();
    _buildStarted = true;
    try {
        _dataVersion = dataVersion(db);
    } catch (const std::exception&) {
        _dataVersion = -1;
    }
    _building = QtConcurrent::run([path = _path] { return buildState(path); });
    _buildRunning = true;
}

bool NoteSearchGrams::adoptBuilt(SQLite::Database& db) {
    if (_state) {
        return true;
    }
    if (!_buildStarted) {
        startBuild(db);
        return false;
    }
    // A build that gave nothing (no unique index, a failed read) is not tried again on this file.
    if (!_buildRunning || !_building.isFinished()) {
        return false;
    }
    _buildRunning = false;
    _state = _building.result();
    _building = {};
    return _state != nullptr;
}

void NoteSearchGrams::waitUntilBuilt(SQLite::Database& db) {
    if (!_buildStarted) {
        startBuild(db);
    }
    if (_buildRunning) {
        _building.waitForFinished();
    }
    (void)adoptBuilt(db);
}

qint64 NoteSearchGrams::memoryBytes() const {
    return _state ? _state->bytes() : 0;
}

bool NoteSearchGrams::refresh(SQLite::Database& db) {
    State& s = *_state;
    const QSet<qint64> dirty = std::exchange(_dirty, {});
    // Records point at a written row only when it was some record's note before.
    const bool wereParents = std::any_of(dirty.cbegin(), dirty.cend(), [&](qint64 row) {
        return row >= 0 && row < qint64(s.rows()) && (s.flags[size_t(row)] & kParent);
    });
    SQLite::Statement facts(db, std::string(kFacts) + " WHERE auto_id = ?");
    for (const qint64 row : dirty) {
        facts.reset();
        facts.bind(1, int64_t(row));
        if (facts.executeStep()) {
            if (!s.setRow(facts)) {
                return false;
            }
        } else {
            s.clearRow(row);
        }
    }
    // The links to and from the written rows: their own parents, the records that pointed at them,
    // and the records whose parent they now are (through the parent index whatever the statistics
    // say: those of a store without append records would have every row of the user read per row).
    QSet<qint64> relink = dirty;
    for (size_t r = 0; wereParents && r < s.rows(); ++r) {
        if (s.parent[r] >= 0 && dirty.contains(s.parent[r])) {
            relink.insert(qint64(r));
        }
    }
    SQLite::Statement children(
        db,
        "SELECT a.auto_id FROM TABLE_NOTE_LIST p JOIN TABLE_NOTE_LIST a ON likelihood(a.parent_id = "
        "p.unique_id, 0.000001) AND +a.userId = p.userId WHERE p.auto_id = ? AND a.parent_id <> ''");
    for (const qint64 row : dirty) {
        children.reset();
        children.bind(1, int64_t(row));
        while (children.executeStep()) {
            relink.insert(children.getColumn(0).getInt64());
        }
    }
    SQLite::Statement parentOf(db, std::string(kParents) + " AND a.auto_id = ?");
    for (const qint64 row : relink) {
        if (row < 0 || row >= qint64(s.rows())) {
            continue;
        }
        parentOf.reset();
        parentOf.bind(1, int64_t(row));
        const qint64 p = parentOf.executeStep() ? parentOf.getColumn(1).getInt64() : -1;
        if (p >= 0 && p < qint64(s.rows())) {
            s.parent[size_t(row)] = int32_t(p);
            s.flags[size_t(p)] |= kParent;
        } else {
            s.parent[size_t(row)] = -1;
        }
    }
    return true;
}

std::optional<qint64> NoteSearchGrams::count(SQLite::Database& db, const Query& q) {
    if (!holdsWords(q) || !adoptBuilt(db)) {
        return std::nullopt;
    }
    try {
        // Another connection's commit is not in the update hook: build again from the file.
        if (dataVersion(db) != _dataVersion || _dirty.size() > kMostDirtyRows) {
            startBuild(db);
            return std::nullopt;
        }
        if (!_dirty.isEmpty() && !refresh(db)) {
            startBuild(db);
            return std::nullopt;
        }
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("search grams: ") + QString::fromUtf8(e.what()));
        startBuild(db);
        return std::nullopt;
    }
    const State& s = *_state;
    if (q.folderId && (*q.folderId < INT32_MIN || *q.folderId > INT32_MAX)) {
        return std::nullopt;
    }
    const int user = s.userIndex.value(q.userId, 0);
    if (user == 0) {
        return 0;
    }
    const size_t n = s.rows();
    std::vector<quint64> hit((n + 63) / 64, 0);
    for (const QByteArray& w : q.words) {
        const auto key = wordKey(w);
        const auto slot = key ? s.slots.constFind(*key) : s.slots.cend();
        if (slot != s.slots.cend()) {
            const std::vector<quint64>& bits = s.bits[size_t(*slot)];
            for (size_t k = 0; k < hit.size(); ++k) {
                hit[k] |= bits[k];
            }
        } else {
            try {
                if (!addIndexedWord(db, s, w, hit)) {
                    return std::nullopt;
                }
            } catch (const std::exception& e) {
                LogUtils::w(QStringLiteral("search grams: ") + QString::fromUtf8(e.what()));
                return std::nullopt;
            }
        }
    }
    // A note is found through a live append record of its own user that holds a word.
    std::vector<quint64> byRecord(hit.size(), 0);
    bool emptyParentFound = false;
    for (size_t r = 0; r < n; ++r) {
        if ((s.flags[r] & (kExists | kLive)) != (kExists | kLive) || !bitAt(hit, r)) {
            continue;
        }
        if (s.parent[r] >= 0 && size_t(s.parent[r]) < n) {
            byRecord[size_t(s.parent[r]) / 64] |= quint64(1) << (s.parent[r] % 64);
        }
        if ((s.flags[r] & kParentEmpty) && s.user[r] == user) {
            emptyParentFound = true;  // what a note with an empty unique id finds as its records
        }
    }
    uint32_t need = kExists | kLive | kTop | kHasUid | (q.vault ? kVaultYes : kVaultNo);
    need |= q.unarchived ? kUnarchived : 0;
    need |= q.todo ? kTodo : 0;
    need |= q.collect ? kCollect : 0;
    qint64 total = 0;
    for (size_t r = 0; r < n; ++r) {
        const uint32_t f = s.flags[r];
        if ((f & need) != need || s.user[r] != user) {
            continue;
        }
        if (q.folderId && (!(f & kFolderValid) || s.folder[r] != *q.folderId)) {
            continue;
        }
        if (!q.typeCodes.empty()) {
            const bool typed = (f & kTypeValid) && std::find(q.typeCodes.begin(), q.typeCodes.end(),
                                                             s.type[r]) != q.typeCodes.end();
            bool ok = typed;
            switch (q.pair) {
                case Query::Pair::ImageWithoutFrame:
                    ok = typed && (!(f & kFrame) || (f & kAttachmentNull));
                    break;
                case Query::Pair::VideoOrLink:
                    ok = typed || (f & kLinkVideo);
                    break;
                case Query::Pair::VoiceOrLink:
                    ok = typed || (f & kLinkAudio);
                    break;
                case Query::Pair::None:
                    break;
            }
            if (!ok) {
                continue;
            }
        }
        if (bitAt(hit, r) || bitAt(byRecord, r) || ((f & kUidEmpty) && emptyParentFound)) {
            ++total;
        }
    }
    return total;
}

}  // namespace vorlen::db
