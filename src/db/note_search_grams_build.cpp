// The note count's in-memory index over its life: built off the UI thread from a snapshot of the
// file, adopted, and kept up to date as rows are written.
#include "db/note_search_grams.h"
#include "db/note_search_grams_state.h"
#include "db/search_index_fill.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QtConcurrent/QtConcurrentRun>

#include <QChar>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

#include "foundation/local_log.h"

namespace vorlen::db {

using namespace search_grams;

namespace {

// The longer grams are found in the first sampled rows up to this many characters.
constexpr size_t kLongGramSampleChars = size_t(4) << 20;
constexpr int kLongestGram = 16;
// The bits of the longer grams together stay within this (a gram's bits grow with the rows).
constexpr qint64 kLongGramBytes = qint64(32) << 20;
// A longer word is found through the trigram index by a phrase of its trigrams, whose cost grows
// with the rows holding each of them: it gets bits from a twelfth of the rows on.
constexpr qint64 kLongGramShare = 12;
// A character is found through the trigram index by every trigram it starts, each of its places in
// every row read: from a thirty-second of the rows on (where bits take less room than the rows' ids)
// it gets bits. A pair is read through fewer trigrams and keeps its bits from a sixth.
constexpr qint64 kCharShare = 32;
constexpr qint64 kPairShare = 6;

// Whole words (letters and digits only, two characters or more) found in more than a twenty-fourth
// of the sampled rows: their count would read the trigram index for every such row. They get bits
// within `kWordGramBytes`, the most frequent first; the grams on the way to them need none.
constexpr qint64 kWordShare = 24;
constexpr qint64 kWordGramBytes = qint64(4) << 20;

bool wordChar(uint32_t c) {
    return c < 0x110000 && QChar::isLetterOrNumber(char32_t(c));
}

// The grams of three characters or more found in more than a twelfth of the sampled rows (`chars`,
// the rows ending at `ends`), one length after another, the most frequent first: a gram is counted
// only where the gram one shorter at its start and the one at the next character are both found so
// often. Beside them the whole words (see kWordShare), from the pairs of word characters found so
// often (`roots`, in the lookups without bits).
void addLongGrams(NoteSearchGrams::State& s, const std::vector<uint32_t>& chars,
                  const std::vector<size_t>& ends) {
    using State = NoteSearchGrams::State;
    const qint64 rowBytes = qint64((s.rows() + 63) / 64) * 8;
    qint64 room = std::min<qint64>(kLongGramBytes / std::max<qint64>(rowBytes, 1),
                                   qint64(State::kNoSlot) - 1 - qint64(s.bits.size()));
    if (ends.empty() || room <= 0) {
        return;
    }
    // The node of the gram of the current length that starts at each character (0: none so often).
    std::vector<uint32_t> at(chars.size(), 0);
    std::vector<QByteArray> gramOf(s.nodeSlots.size());
    // Per node: the sampled rows holding it, whether it has bits or is a pair that does, whether
    // it is all word characters.
    std::vector<int> nodeRows(s.nodeSlots.size(), 0);
    std::vector<char> withBits(s.nodeSlots.size(), 0);
    std::vector<char> wordOnly(s.nodeSlots.size(), 0);
    std::vector<size_t> pairOfNode(s.nodeSlots.size(), SIZE_MAX);
    {
        size_t row = 0;
        std::vector<int> lastRow(s.nodeSlots.size(), 0);
        for (size_t i = 0; i + 1 < chars.size(); ++i) {
            while (i >= ends[row]) {
                ++row;
            }
            if (chars[i] != 0 && chars[i + 1] != 0) {
                const size_t p = s.pairAt(pairKey(chars[i], chars[i + 1]));
                if (p != SIZE_MAX) {
                    const uint32_t node = s.pairNodes[p];
                    at[i] = node;
                    if (gramOf[node].isEmpty()) {
                        gramOf[node] = State::charsKey(&chars[i], &chars[i] + 2);
                        withBits[node] = s.pairSlots[p] != State::kNoSlot;
                        wordOnly[node] = wordChar(chars[i]) && wordChar(chars[i + 1]);
                        pairOfNode[node] = p;
                    }
                    if (lastRow[node] != int(row) + 1) {
                        lastRow[node] = int(row) + 1;
                        ++nodeRows[node];
                    }
                }
            }
        }
    }
    QHash<quint64, uint32_t> edges;
    const qint64 rows = qint64(ends.size());
    for (int length = 3; length <= kLongestGram; ++length) {
        // Per gram: the rows holding it and the last of them; the same again counting only where
        // the grams one shorter at its start and at the next character both have bits.
        struct Seen {
            int rows = 0;
            int last = 0;
            int rowsWithBits = 0;
            int lastWithBits = 0;
        };
        QHash<quint64, Seen> counts;
        size_t row = 0;
        for (size_t i = 0; i + 1 < chars.size(); ++i) {
            while (i >= ends[row]) {
                ++row;
            }
            // The gram at i grows by the character after it when the one at i + 1 is as long.
            if (at[i] != 0 && at[i + 1] != 0) {
                const uint32_t next = chars[i + size_t(length) - 1];
                Seen& e = counts[(quint64(at[i]) << 32) | next];
                if (e.last != int(row) + 1) {
                    e.last = int(row) + 1;
                    ++e.rows;
                }
                if (withBits[at[i]] && withBits[at[i + 1]] && e.lastWithBits != int(row) + 1) {
                    e.lastWithBits = int(row) + 1;
                    ++e.rowsWithBits;
                }
            }
        }
        std::vector<std::pair<int, quint64>> frequent;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (qint64(it.value().rows) * kWordShare > rows) {
                frequent.emplace_back(-it.value().rows, it.key());
            }
        }
        std::sort(frequent.begin(), frequent.end(), [&](const auto& a, const auto& b) {
            const int ba = counts.value(a.second).rowsWithBits;
            const int bb = counts.value(b.second).rowsWithBits;
            return ba != bb ? ba > bb : a < b;
        });
        bool added = false;
        for (const auto& [count, key] : frequent) {
            const uint32_t parent = uint32_t(key >> 32);
            const uint32_t c = uint32_t(key);
            const bool bits = room > 0 && qint64(counts.value(key).rowsWithBits) * kLongGramShare > rows;
            const bool word = wordOnly[parent] && wordChar(c);
            if (!bits && !word) {
                continue;
            }
            const uint32_t node = uint32_t(s.nodeSlots.size());
            const QByteArray gram = gramOf[parent] + State::charsKey(&c, &c + 1);
            s.nodeSlots.push_back(State::kNoSlot);
            gramOf.push_back(gram);
            nodeRows.push_back(-count);
            withBits.push_back(bits);
            wordOnly.push_back(word);
            pairOfNode.push_back(SIZE_MAX);
            if (bits) {
                s.nodeSlots[node] = uint16_t(s.bits.size());
                s.longSlots.insert(gram, int(s.bits.size()));
                s.bits.emplace_back((s.rows() + 63) / 64, quint64(0));
                --room;
            }
            edges.insert(key, node);
            added = true;
        }
        if (!added) {
            break;
        }
        for (size_t i = 0; i < chars.size(); ++i) {
            const bool grows = at[i] != 0 && i + 1 < chars.size() && at[i + 1] != 0;
            at[i] = grows ? edges.value((quint64(at[i]) << 32) | chars[i + size_t(length) - 1], 0) : 0;
        }
    }
    // A word part of a longer word found in most of the same rows is found through that one's
    // bits no faster than through the index: the longer one is kept.
    QHash<QByteArray, uint32_t> nodeOf;
    for (uint32_t n = 1; n < uint32_t(gramOf.size()); ++n) {
        if (wordOnly[n]) {
            nodeOf.insert(gramOf[n], n);
        }
    }
    std::vector<char> covered(gramOf.size(), 0);
    const qsizetype unit = qsizetype(sizeof(uint32_t));
    for (uint32_t n = 1; n < uint32_t(gramOf.size()); ++n) {
        const QByteArray& g = gramOf[n];
        if (!wordOnly[n] || g.size() < 3 * unit) {
            continue;
        }
        for (const QByteArray& part : {g.left(g.size() - unit), g.mid(unit)}) {
            const uint32_t p = nodeOf.value(part, 0);
            if (p != 0 && qint64(nodeRows[n]) * 4 >= qint64(nodeRows[p]) * 3) {
                covered[p] = 1;
            }
        }
    }
    std::vector<std::pair<int, uint32_t>> words;
    for (uint32_t n = 1; n < uint32_t(gramOf.size()); ++n) {
        if (wordOnly[n] && !withBits[n] && !covered[n] && qint64(nodeRows[n]) * kWordShare > rows) {
            words.emplace_back(-nodeRows[n], n);
        }
    }
    std::sort(words.begin(), words.end());
    qint64 wordRoom = std::min<qint64>(kWordGramBytes / std::max<qint64>(rowBytes, 1),
                                       qint64(State::kNoSlot) - 1 - qint64(s.bits.size()));
    for (const auto& [count, n] : words) {
        if (wordRoom-- <= 0) {
            break;
        }
        const int slot = int(s.bits.size());
        s.bits.emplace_back((s.rows() + 63) / 64, quint64(0));
        if (pairOfNode[n] != SIZE_MAX) {
            s.pairSlots[pairOfNode[n]] = uint16_t(slot);
            s.slots.insert(s.pairKeys[pairOfNode[n]], slot);
        } else {
            s.nodeSlots[n] = uint16_t(slot);
            s.longSlots.insert(gramOf[n], slot);
        }
    }
    s.makeEdgeLookup(edges);
}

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
        state->indexKept = kept.executeStep() && kept.getColumn(0).getInt() != 0;
        state->exactIndex = state->indexKept && !SearchIndexFill::pending(db);
        // The characters found in more than a thirty-second of a sample of rows and the pairs found in
        // more than a sixth get their bits.
        QHash<quint64, QPair<int, int>> seen;
        int sampled = 0;
        // The first sampled rows' stretches (each ended by a 0, which no text holds) for the longer
        // grams: their row ends in `sampleEnds`.
        std::vector<uint32_t> sampleChars;
        std::vector<size_t> sampleEnds;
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
            if (sampleChars.size() < kLongGramSampleChars) {
                rowSpans(columnText(sample, 0), columnText(sample, 1), state->scratch,
                         [&](const uint32_t* b, const uint32_t* e) {
                             sampleChars.insert(sampleChars.end(), b, e);
                             sampleChars.push_back(0);
                         });
                sampleEnds.push_back(sampleChars.size());
            }
        }
        std::vector<quint64> roots;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            const bool pair = it.key() >> 32;
            const qint64 share = pair ? kPairShare : kCharShare;
            if (qint64(it.value().first) * share > sampled) {
                if (!state->addSlot(it.key())) {
                    return nullptr;
                }
            } else if (pair && qint64(it.value().first) * kWordShare > sampled &&
                       wordChar(uint32_t(it.key() >> 32)) && wordChar(uint32_t(it.key()))) {
                roots.push_back(it.key());
            }
        }
        // A pair's characters must both have their slots for the row pass to look the pair up.
        roots.erase(std::remove_if(roots.begin(), roots.end(),
                                   [&](quint64 key) {
                                       return !state->slots.contains(charKey(uint32_t(key >> 32))) ||
                                              !state->slots.contains(charKey(uint32_t(key)));
                                   }),
                    roots.end());
        state->makeLookups(roots);
        SQLite::Statement top(db, "SELECT max(auto_id) FROM TABLE_NOTE_LIST");
        if (top.executeStep() && !top.isColumnNull(0)) {
            const qint64 highest = top.getColumn(0).getInt64();
            if (highest < 0 || highest > qint64(INT32_MAX)) {
                return nullptr;
            }
            state->ensureRow(highest);
        }
        addLongGrams(*state, sampleChars, sampleEnds);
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

NoteSearchGrams::NoteSearchGrams(QString path) : _path(std::move(path)) {}

NoteSearchGrams::~NoteSearchGrams() = default;

void NoteSearchGrams::rowWritten(qint64 rowId) {
    _lastFound.reset();
    if (_buildStarted) {
        _dirty.insert(rowId);
    }
}

void NoteSearchGrams::searchIndexFilled() {
    _lastFound.reset();
    _indexFilled = true;
    if (_state) {
        _state->exactIndex = _state->indexKept;
    }
}

std::optional<qint64> NoteSearchGrams::rowsHolding(const QByteArray& word) const {
    if (!_state) {
        return std::nullopt;
    }
    const auto slot = _state->slotOfWord(word);
    if (!slot) {
        return std::nullopt;
    }
    qint64 n = 0;
    for (const quint64 bits : _state->bits[size_t(*slot)]) {
        n += std::popcount(bits);
    }
    return n;
}

bool NoteSearchGrams::holdsWords(const Query& query) {
    return !query.words.isEmpty() &&
           std::all_of(query.words.cbegin(), query.words.cend(),
                       [](const QByteArray& w) { return !w.isEmpty() && !w.contains('\0'); });
}

void NoteSearchGrams::startBuild(SQLite::Database& db) {
    _lastFound.reset();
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
    if (_state && _indexFilled) {
        _state->exactIndex = _state->indexKept;
    }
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

}  // namespace vorlen::db
