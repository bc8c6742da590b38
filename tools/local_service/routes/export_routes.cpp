// The server's exports: POST "/v1/block/export" makes a Word document of the posted operations
// (WordprocessingML, zipped), stores it as an object and answers its storage address. The export
// of all notes is a task: "/v1/block/create-export" starts it, "/v1/block/export-process" answers
// its scripted states with the package's address, "/v1/block/export-package/<id>.zip" serves the
// package (a zip of the scripted entries) and "/v1/block/update-export" takes the client's report.
#include <QJsonArray>

#include <zip.h>

#include "local_service/local_service.h"
#include "local_service/routes/export_state.h"
#include "local_service/routes/transfer_state.h"

namespace vorlen::local {
namespace {

// The ampersand goes first: "<" becomes "&lt;", and replacing "&" after that would turn it into
// "&amp;lt;".
QString xmlEscaped(QString text) {
    return text.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"))
        .replace(u'"', QLatin1String("&quot;"));
}

/// The paragraphs of the operations' text: inserts that are texts, cut at line feeds.
QStringList paragraphsOf(const QJsonObject& body) {
    // The pieces are joined before they are cut, so a paragraph may span several inserts: "Hel"
    // and "lo\n" give one paragraph "Hello".
    QString text;
    const QString title = body.value("title").toString();
    if (!title.isEmpty()) {
        // The line feed keeps the title a paragraph of its own, ahead of the text.
        text = title + u'\n';
    }
    for (const QJsonValue& op : body.value("ops").toArray()) {
        // An insert that is an object, such as an embedded image, has no text and is passed over,
        // as is an operation without an insert.
        const QJsonValue insert = op.toObject().value("insert");
        if (insert.isString()) {
            text += insert.toString();
        }
    }
    // Blank lines vanish: the title "T" with the insert "a\n\nb" gives "T", "a", "b".
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// Each paragraph becomes one run of plain text. "xml:space" keeps its leading and trailing spaces,
// which a reader may otherwise drop. No paragraphs still give a document, with an empty body.
QByteArray documentXml(const QStringList& paragraphs) {
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>");
    for (const QString& p : paragraphs) {
        xml += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">") + xmlEscaped(p) +
               QStringLiteral("</w:t></w:r></w:p>");
    }
    xml += QStringLiteral("</w:body></w:document>");
    return xml.toUtf8();
}

/// A zip archive of the parts, by name.
QByteArray zipOf(const QList<std::pair<QByteArray, QByteArray>>& parts);

/// A minimal .docx: content types, the package relation and the document.
QByteArray docx(const QStringList& paragraphs) {
    // The document's name stands in three places that must agree: the override's "PartName", the
    // relation's "Target" and the part itself. The override is needed because the default for
    // "xml" would type the document as plain XML.
    const QList<std::pair<QByteArray, QByteArray>> parts{
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml", documentXml(paragraphs)},
    };
    return zipOf(parts);
}

// Builds the archive in memory through a libzip buffer source, without a temporary file. An empty
// result means failure, which the Word export turns into its 500 answer.
QByteArray zipOf(const QList<std::pair<QByteArray, QByteArray>>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        // A failed open leaves the source with the caller, so it is freed here; it is null when
        // its own creation failed.
        if (target) {
            zip_source_free(target);
        }
        zip_error_fini(&error);
        return {};
    }
    // The archive owns the source once opened, and closing the archive drops that reference. This
    // second one keeps the buffer readable afterwards; the free at the end gives it back.
    zip_source_keep(target);
    for (const auto& [name, bytes] : parts) {
        // The buffer is copied by libzip when the archive closes; keep it alive until then.
        zip_source_t* part = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // A successful add hands the part to the archive; only after a failed one is it still ours
        // to free.
        if (part && zip_file_add(archive, name.constData(), part, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(part);
        }
    }
    QByteArray out;
    // The close is what writes the archive into `target`, so the bytes can be read only after it.
    if (zip_close(archive) == 0 && zip_source_open(target) == 0) {
        zip_source_seek(target, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
        // A failed tell answers -1, which is clamped to 0 so that the resize never gets a negative
        // size.
        out.resize(qsizetype(std::max<zip_int64_t>(0, size)));
        zip_source_read(target, out.data(), zip_uint64_t(out.size()));
        zip_source_close(target);
    } else {
        zip_discard(archive);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return out;
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("POST", "/v1/block/export", [&s](const Request& r) {
        ExportState& st = s.state<ExportState>();
        const QJsonObject body = r.jsonBody();
        // Recorded ahead of the check, so refused requests show up in `wordRequests` too.
        st.wordRequests << body;
        // An empty array passes and gives a document of the title alone, or of no paragraphs; a
        // missing "ops" is refused.
        if (!body.value("ops").isArray()) {
            return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
        }
        const QByteArray document = docx(paragraphsOf(body));
        if (document.isEmpty()) {
            return Reply::envelope(500, QJsonValue(), QStringLiteral("导出失败"));
        }
        TransferState& storage = s.state<TransferState>();
        // Kept objects outlive a restart of the service: a new document never takes an old one's key.
        QString key;
        do {
            // With `written` at 0 and the key ending in "1.docx" already stored, the loop runs
            // twice and takes "2.docx". The count stays advanced, so the next export goes on from
            // 3.
            key = st.keyPrefix + QString::number(++st.written) + QStringLiteral(".docx");
        } while (storage.objects.contains(key));
        // When off, the answer still carries an address, but no object lies behind it.
        if (st.storeDocument) {
            storage.objects.insert(key, document);
        }
        // The key is appended after the placeholders are filled, so a percent sign in it is left
        // as it is.
        const QString address =
            QStringLiteral("https://%1.%2.aliyuncs.com/").arg(storage.bucket, storage.region) + key;
        return Reply::ok(QJsonObject{{QStringLiteral("url"), address}});
    });

    s.route("POST", "/v1/block/create-export", [&s](const Request& r) {
        ExportState& st = s.state<ExportState>();
        // Recorded whatever the answer will be. A refusal is tested before `createWithoutId` and
        // so wins when both are set.
        st.createRequests << r.jsonBody();
        if (st.refuseCreate) {
            return Reply::envelope(500, QJsonValue(), *st.refuseCreate);
        }
        if (st.createWithoutId) {
            return Reply::ok(QJsonObject{});
        }
        // Raised before use, so the first id is one above the starting value. Refused creates and
        // those answered without an id use up no number.
        return Reply::ok(QJsonObject{{QStringLiteral("export_id"), ++st.nextExportId}});
    });

    s.route("GET", "/v1/block/export-process", [&s](const Request& r) {
        ExportState& st = s.state<ExportState>();
        const QString id = r.queryValue(QStringLiteral("export_id"));
        st.polledIds << id;
        // The count is per export id while the script is shared, so each export runs through the
        // states from the start.
        const int n = st.pollsOf[id]++;
        // With three states the polls answer entries 0, 1, 2, 2 and so on. An empty script answers
        // a default `ExportPoll`, which also keeps the index from becoming -1.
        const ExportPoll poll =
            st.polls.isEmpty() ? ExportPoll{} : st.polls.at(std::min(n, int(st.polls.size()) - 1));
        QJsonObject data{{QStringLiteral("status"), poll.status}};
        // Address and message are left out of the answer when the state has none, not sent empty.
        if (poll.withFile) {
            data.insert(
                QStringLiteral("file_path"),
                s.baseUrl() + QStringLiteral("/v1/block/export-package/") + id + QStringLiteral(".zip"));
        }
        if (!poll.message.isEmpty()) {
            data.insert(QStringLiteral("message"), poll.message);
        }
        return Reply::ok(data);
    });

    s.route("GET", "/v1/block/export-package/{name}", [&s](const Request&) {
        ExportState& st = s.state<ExportState>();
        // Counts each request for the package, including those answered with 404.
        ++st.packageDownloads;
        if (st.packageMissing) {
            return Reply::raw(404, "not found");
        }
        QList<std::pair<QByteArray, QByteArray>> parts;
        // The names are converted to UTF-8 because `zipOf` declares them so to libzip. The
        // requested file name is not read: any name serves the same entries.
        for (const auto& [name, bytes] : st.package) {
            parts.append({name.toUtf8(), bytes});
        }
        return Reply::raw(200, zipOf(parts), "application/zip");
    });

    s.route("POST", "/v1/block/update-export", [&s](const Request& r) {
        // The report is only kept for inspection; it changes neither the polled states nor the
        // package.
        s.state<ExportState>().updateRequests << r.jsonBody();
        return Reply::ok();
    });
});

}  // namespace
}  // namespace vorlen::local
