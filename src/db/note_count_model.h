/*
 * Holds the left panel's counts as plain numbers that start at zero and can be compared or turned
 * into JSON.
 */
#pragma once

#include <QJsonObject>

namespace vorlen::db {

/// The per-type counts of the left panel.
struct NoteCountModel {
    qint64 textCount = 0;
    qint64 imageCount = 0;
    qint64 fileCount = 0;
    qint64 voiceCount = 0;
    qint64 locationCount = 0;
    qint64 longNote = 0;
    qint64 noteTotal = 0;
    qint64 collectCount = 0;
    qint64 todoCount = 0;
    qint64 totalCount = 0;
    qint64 videoCount = 0;

    // The JSON keys equal the field names; a new count must be added here by hand.
    [[nodiscard]] QJsonObject toJson() const {
        return QJsonObject{
            {"textCount", textCount},   {"imageCount", imageCount},       {"fileCount", fileCount},
            {"voiceCount", voiceCount}, {"locationCount", locationCount}, {"longNote", longNote},
            {"noteTotal", noteTotal},   {"collectCount", collectCount},   {"todoCount", todoCount},
            {"totalCount", totalCount}, {"videoCount", videoCount}};
    }
    // Compares all fields, including ones added later.
    bool operator==(const NoteCountModel&) const = default;
};

}  // namespace vorlen::db
