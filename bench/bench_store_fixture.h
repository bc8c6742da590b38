// A note store filled as a long-used account looks: shared by the benchmarks that start the
// program or compose its window over 100,000 notes.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <string>

namespace vorlen::bench {

/// The kinds of note in the mix, one in seven each: plain text, text with two pictures, a file,
/// a voice note, text with tags, a long note (folded on its card) and a short to-do.
inline const char* mixedNoteType(int i) {
    static const char* const kTypes[] = {"text", "textAndImage", "file", "voice", "text", "longNote", "text"};
    return kTypes[i % 7];
}

inline std::string mixedNoteText(int i) {
    std::string text =
        "第" + std::to_string(i) + "条笔记：会议记录、读书摘要和待办事项 note " + std::to_string(i);
    if (i % 7 == 5) {
        for (int line = 0; line < 40; ++line) {
            text += "\\n长笔记的第" + std::to_string(line) + "段，内容很长，卡片上只显示开头几行。";
        }
    }
    return "[{\"insert\":\"" + text + "\\n\"}]";
}

inline std::string mixedAttachment(int i) {
    const std::string n = std::to_string(i);
    switch (i % 7) {
        case 1:
            return "[{\"file_id\":\"p" + n + "a\",\"name\":\"photo" + n +
                   ".png\",\"size\":204800},"
                   "{\"file_id\":\"p" +
                   n + "b\",\"name\":\"photo" + n + "b.jpg\",\"size\":102400}]";
        case 2:
            return "[{\"file_id\":\"f" + n + "\",\"name\":\"report" + n + ".pdf\",\"size\":1048576}]";
        case 3:
            return "[{\"file_id\":\"v" + n + "\",\"name\":\"voice" + n +
                   ".mp3\",\"size\":65536,"
                   "\"file_duration\":37}]";
        default:
            return "[]";
    }
}

/// Writes `count` notes of `userId` (uploaded, newest last) and three tags on every third note
/// into an open store, in one transaction.
inline void fillMixedNotes(SQLite::Database& db, const std::string& userId, int count) {
    SQLite::Transaction tx(db);
    SQLite::Statement note(
        db,
        "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, type, status, content, "
        "attachment, create_time, update_time, searchStr, is_archive, is_top, is_todo, "
        "isUploadSuccess, folder_id) VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?, 0, 0, ?, '2', 0)");
    SQLite::Statement tag(db,
                          "INSERT INTO TABLE_BLOCK_TAG (unique_id, name, userId, action, status) VALUES "
                          "(?, ?, ?, 0, '1')");
    for (int i = 0; i < count; ++i) {
        const std::string id = "n" + std::to_string(i);
        note.bind(1, id);
        note.bind(2, id);
        note.bind(3, userId);
        note.bind(4, mixedNoteType(i));
        note.bind(5, mixedNoteText(i));
        note.bind(6, mixedAttachment(i));
        note.bind(7, std::to_string(1600000000LL + i));
        note.bind(8, static_cast<int64_t>(1600000000LL + i));
        note.bind(9, "第" + std::to_string(i) + "条笔记 note " + std::to_string(i));
        note.bind(10, i % 7 == 6 ? 1 : 0);
        note.exec();
        note.reset();
        if (i % 3 == 0) {
            for (int t = 0; t < 3; ++t) {
                tag.bind(1, id);
                tag.bind(2, "标签" + std::to_string((i + t * 7) % 60));
                tag.bind(3, userId);
                tag.exec();
                tag.reset();
            }
        }
    }
    tx.commit();
}

}  // namespace vorlen::bench
