// The note count read from the in-memory index: the rows a query's conditions and words name, the
// words the bits do not hold looked up through the trigram index.
#include "db/note_search_grams.h"
#include "db/note_search_grams_state.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QChar>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>

#include "foundation/local_log.h"

namespace vorlen::db {

using namespace search_grams;

namespace {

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

// Calls `row` with each row id the trigram index names for `word` (`chars` as LIKE reads it), until
// it returns false: a phrase of its trigrams, or, for one or two characters, the terms that start
// with it (the texts are padded, so every piece starts one). False when the index cannot be read.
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
    bool stopped = false;
    while (!stopped && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        stopped = !row(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    return stopped || rc == SQLITE_DONE;
}

// Sets in `hit` the rows whose text or attachment names hold a word the bits do not:
// the rows the trigram index names, each read again where the index and LIKE may read it apart.
// False when it cannot say exactly, or when the index names more than `most` rows not in `hit`
// (then `tooMany`).
bool addIndexedWord(SQLite::Database& db, const NoteSearchGrams::State& s, const QByteArray& word,
                    std::vector<quint64>& hit, qint64 most, bool& tooMany) {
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
    qint64 named = 0;
    const bool read = forEachCandidate(db, word, chars, [&](qint64 row) {
        if (row < 0 || size_t(row) >= n || !(s.flags[size_t(row)] & kExists) || bitAt(hit, size_t(row))) {
            return true;
        }
        const size_t r = size_t(row);
        if ((s.flags[r] & readAgain) || (ascii && s.outsideHolds(r, folded))) {
            again.push_back(row);  // a row named again (a short word's terms) is read again, no harm
            ++named;
        } else {
            hit[r / 64] |= quint64(1) << (r % 64);
            ++named;
        }
        tooMany = named > most;
        return !tooMany;
    });
    if (!read || tooMany) {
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

bool NoteSearchGrams::ready(SQLite::Database& db, const Query& q) {
    if (!holdsWords(q) || !adoptBuilt(db)) {
        return false;
    }
    try {
        // Another connection's commit is not in the update hook: build again from the file.
        if (dataVersion(db) != _dataVersion || _dirty.size() > kMostDirtyRows) {
            startBuild(db);
            return false;
        }
        if (!_dirty.isEmpty() && !refresh(db)) {
            startBuild(db);
            return false;
        }
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("search grams: ") + QString::fromUtf8(e.what()));
        startBuild(db);
        return false;
    }
    return !q.folderId || (*q.folderId >= INT32_MIN && *q.folderId <= INT32_MAX);
}

NoteSearchGrams::Found NoteSearchGrams::findNotes(SQLite::Database& db, const Query& q, qint64 most,
                                                  const std::function<void(qint64)>& note, int& tooManyWord) {
    const State& s = *_state;
    const int user = s.userIndex.value(q.userId, 0);
    if (user == 0) {
        return Found::Notes;
    }
    const size_t n = s.rows();
    std::vector<quint64> hit((n + 63) / 64, 0);
    qint64 named = 0;  // rows holding a word, as far as the words were read
    for (const QByteArray& w : q.words) {
        // A word past the bound by its own rows (no earlier word found any) is named to the caller.
        tooManyWord = named == 0 ? int(&w - q.words.constData()) : -1;
        if (const auto slot = s.slotOfWord(w)) {
            const std::vector<quint64>& bits = s.bits[size_t(*slot)];
            for (size_t k = 0; k < hit.size(); ++k) {
                named += std::popcount(bits[k] & ~hit[k]);
                hit[k] |= bits[k];
            }
            if (named > most) {
                return Found::TooMany;
            }
        } else {
            bool tooMany = false;
            try {
                if (!addIndexedWord(db, s, w, hit, most - named, tooMany)) {
                    return tooMany ? Found::TooMany : Found::Unknown;
                }
            } catch (const std::exception& e) {
                LogUtils::w(QStringLiteral("search grams: ") + QString::fromUtf8(e.what()));
                return Found::Unknown;
            }
            if (most != kAnyRows) {
                named = 0;
                for (const quint64 bits : hit) {
                    named += std::popcount(bits);
                }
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
            note(qint64(r));
        }
    }
    return Found::Notes;
}

std::optional<qint64> NoteSearchGrams::count(SQLite::Database& db, const Query& q) {
    if (!ready(db, q)) {
        return std::nullopt;
    }
    if (_lastFound && _lastFound->first == q) {
        return _lastFound->second;
    }
    qint64 total = 0;
    int word = -1;
    if (findNotes(
            db, q, kAnyRows, [&](qint64) { ++total; }, word) != Found::Notes) {
        return std::nullopt;
    }
    return total;
}

NoteSearchGrams::Notes NoteSearchGrams::notes(SQLite::Database& db, const Query& q, qint64 most) {
    Notes out;
    if (!ready(db, q)) {
        return out;
    }
    int word = -1;
    out.found = findNotes(
        db, q, most, [&](qint64 row) { out.rows.push_back(row); }, word);
    if (out.found != Found::Notes) {
        out.rows.clear();
    } else {
        _lastFound.emplace(q, qint64(out.rows.size()));
    }
    out.tooManyWord = out.found == Found::TooMany ? word : -1;
    return out;
}

std::optional<std::vector<qint64>> NoteSearchGrams::newestFirst(const std::vector<qint64>& rows,
                                                                bool byUpdate, qint64 offset,
                                                                qint64 count) const {
    if (!_state || offset < 0 || count < 0) {
        return std::nullopt;
    }
    const State& s = *_state;
    const uint32_t kinds = byUpdate ? (kUpdatedInteger | kUpdatedDigits) : (kCreatedInteger | kCreatedDigits);
    const std::vector<int64_t>& time = byUpdate ? s.updated : s.created;
    std::vector<std::pair<int64_t, qint64>> keyed;
    keyed.reserve(rows.size());
    // Values of one kind only: SQLite orders every number before every text.
    uint32_t kind = 0;
    for (const qint64 row : rows) {
        if (row < 0 || size_t(row) >= s.rows()) {
            return std::nullopt;
        }
        const uint32_t k = s.flags[size_t(row)] & kinds;
        if (k == 0 || (kind != 0 && k != kind)) {
            return std::nullopt;
        }
        kind = k;
        keyed.emplace_back(time[size_t(row)], row);
    }
    const size_t from = size_t(std::min<qint64>(offset, qint64(keyed.size())));
    const size_t to = size_t(std::min<qint64>(offset + count, qint64(keyed.size())));
    std::partial_sort(keyed.begin(), keyed.begin() + qsizetype(to), keyed.end(), std::greater<>());
    std::vector<qint64> out;
    out.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
        out.push_back(keyed[i].second);
    }
    return out;
}

}  // namespace vorlen::db
