#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen::local {

/// Switches and records of the server-access routes: clock, configuration, visitor points,
/// log tracking and reachability.
struct ServerState {
    bool sendDate = true;
    qint64 dateSkewMs = 0;              // the server's clock minus the real one
    std::optional<QByteArray> rawDate;  // sent instead of the real date (malformed dates)
    QJsonObject userConfig{
        {"ai_auto_summary_enabled", 2},
        // The assistant's per-extension file limits, as the server configures them.
        {"ai_assistant_file_limit",
         QJsonObject{{"pdf", QJsonObject{{"page_limit", 50}, {"file_size_limit", 20971520}}},
                     {"docx", QJsonObject{{"page_limit", 50}, {"file_size_limit", 20971520}}},
                     {"txt", QJsonObject{{"file_size_limit", 20971520}}},
                     {"md", QJsonObject{{"file_size_limit", 20971520}}},
                     {"png", QJsonObject{{"file_size_limit", 10485760}}},
                     {"jpg", QJsonObject{{"file_size_limit", 10485760}}},
                     {"mp3", QJsonObject{{"file_size_limit", 20971520}, {"file_duration_limit", 1800000}}}}}};
    QJsonObject globalConfig{{"current_summary_duration", 7200}};
    std::optional<QString> reviewDomain;  // added to the global configuration when set
    QJsonObject clientSystemConfig{{"mac_ai_av_parse_switch", 0}, {"quill_edit_printer_limited", 6000}};
    QList<QByteArray> errorTrackQueries;  // raw query strings, store "ivorlen"
    QList<QByteArray> usageTrackQueries;  // raw query strings, store "vl-statistics-log"
    bool reachable = true;                // the reachability URLs answer 200, else 503
};

/// A scripted server-sent-event answer, as the SSE routes stream it.
struct SseScript {
    int status = 200;
    QList<QByteArray> chunks{"data: {\"code\":0,\"message\":\"你好\",\"is_append\":true}\n\n",
                             "data: {\"code\":1,\"message\":\"\",\"is_append\":false}\n\n"};
    int chunkDelayMs = 5;
    /// Above 0: the whole answer is written at once and the service's thread then held this long.
    int atOnceHoldMs = 0;
    /// After the chunks the connection is dropped without the body's end: a stream cut short.
    bool cut = false;
};

struct SseState {
    SseScript script;
    /// A script of its own for one stream path; the others keep `script`.
    QHash<QString, SseScript> byPath;
    [[nodiscard]] SseScript scriptFor(const QString& path) const { return byPath.value(path, script); }
};

}  // namespace vorlen::local
