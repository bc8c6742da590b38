// The server's exports: POST "/v1/block/export" makes a Word document of the posted operations
// (WordprocessingML, zipped), stores it as an object and answers its storage address.
#include <QJsonArray>

#include <zip.h>

#include "local_service/local_service.h"
#include "local_service/routes/export_state.h"
#include "local_service/routes/transfer_state.h"

namespace vorlen::local {
namespace {

QString xmlEscaped(QString text) {
    return text.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"))
        .replace(u'"', QLatin1String("&quot;"));
}

/// The paragraphs of the operations' text: inserts that are texts, cut at line feeds.
QStringList paragraphsOf(const QJsonObject& body) {
    QString text;
    const QString title = body.value("title").toString();
    if (!title.isEmpty()) {
        text = title + u'\n';
    }
    for (const QJsonValue& op : body.value("ops").toArray()) {
        const QJsonValue insert = op.toObject().value("insert");
        if (insert.isString()) {
            text += insert.toString();
        }
    }
    return text.split(u'\n', Qt::SkipEmptyParts);
}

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

/// A minimal .docx: content types, the package relation and the document.
QByteArray docx(const QStringList& paragraphs) {
    const QList<std::pair<const char*, QByteArray>> parts{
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
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        if (target) {
            zip_source_free(target);
        }
        zip_error_fini(&error);
        return {};
    }
    zip_source_keep(target);
    for (const auto& [name, bytes] : parts) {
        // The buffer is copied by libzip when the archive closes; keep it alive until then.
        zip_source_t* part = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (part && zip_file_add(archive, name, part, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(part);
        }
    }
    QByteArray out;
    if (zip_close(archive) == 0 && zip_source_open(target) == 0) {
        zip_source_seek(target, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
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
        st.wordRequests << body;
        if (!body.value("ops").isArray()) {
            return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
        }
        const QByteArray document = docx(paragraphsOf(body));
        if (document.isEmpty()) {
            return Reply::envelope(500, QJsonValue(), QStringLiteral("导出失败"));
        }
        const QString key = st.keyPrefix + QString::number(++st.written) + QStringLiteral(".docx");
        TransferState& storage = s.state<TransferState>();
        if (st.storeDocument) {
            storage.objects.insert(key, document);
        }
        const QString address =
            QStringLiteral("https://%1.%2.aliyuncs.com/").arg(storage.bucket, storage.region) + key;
        return Reply::ok(QJsonObject{{QStringLiteral("url"), address}});
    });
});

}  // namespace
}  // namespace vorlen::local
