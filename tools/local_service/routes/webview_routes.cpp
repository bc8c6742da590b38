// The web role's pages for the embedded web view: a page whose script runs a table of bridge
// calls and reports each answer through console.log ("VORLEN|" + JSON), a second page to step
// through history, and files to download. The same pages answer on the API port too, an origin
// the application does not serve. The link extraction page shows the web video it is given and
// tells the service what the application's bridge answered it.
#include "local_service/local_service.h"
#include "local_service/routes/webview_state.h"

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

namespace vorlen::local {
namespace {

const QByteArray kBridgePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title></head>
<body style="background:#fff"><h1 id="title">Vorlen bridge</h1>
<button id="download" onclick="window.lastAnswer=null;vorlen.downloadFile({url:location.origin+'/webview/files/sized?bytes=4096',fileName:'../../x'}).then(function(a){window.lastAnswer=a;})">下载</button>
<button id="share" onclick="window.lastAnswer=null;vorlen.shareWithSystem({title:'T',url:'U'}).then(function(a){window.lastAnswer=a;})">分享</button>
<a id="second" href="/webview/second.html">second</a>
<script>
function report(o) { console.log('VORLEN|' + JSON.stringify(o)); }
var seen = [];
function hook() {
  var original = window._vorlenCallbacks.executeCallback;
  window._vorlenCallbacks.executeCallback = function (id, status, data) {
    seen.push({ id: id, status: status, data: data });
    return original.apply(this, arguments);
  };
}
async function step(label, name, args) {
  var before = seen.length;
  var reply;
  try {
    reply = { ok: true, value: await vorlen.__invoke(name, args) };
  } catch (e) {
    reply = { ok: false, value: e };
  }
  await new Promise(function (r) { setTimeout(r, 20); });
  report({ label: label, reply: reply, callbacks: seen.slice(before) });
}
async function runTable() {
  if (!window.vorlen || !window._vorlenCallbacks) {
    report({ label: 'missing' });
    return;
  }
  hook();
  report({ label: 'methods', names: vorlen.methods.map(function (m) { return m.name; }) });
  await step('getTheme', 'getTheme', [{ _callbackId: 101 }]);
  await step('getUserInfo', 'getUserInfo', [{ _callbackId: 102 }]);
  await step('setClipboardData {}', 'setClipboardData', [{}]);
  await step('setClipboardData id', 'setClipboardData', [{ _callbackId: 103 }]);
  await step('getClipboardData', 'getClipboardData', [{ _callbackId: 104 }]);
  await step('getDeviceAndPackage', 'getDeviceAndPackage', [{ _callbackId: 105 }]);
  await step('throwing', 'showNoteInfo', [{ _callbackId: 106 }]);
  await step('bare', 'getTheme', []);
  await step('bad id', 'getTheme', [{ _callbackId: '1);window.injected=1;//' }]);
  var viaMethod = null;
  try {
    viaMethod = await vorlen.getTheme({});
  } catch (e) {
    viaMethod = { refused: e };
  }
  report({ label: 'method', value: viaMethod, injected: window.injected === 1 });
  report({ label: 'done' });
}
if (location.search.indexOf('table=1') >= 0) {
  window.addEventListener('load', function () { runTable(); });
}
</script></body></html>)HTML";

// The extraction page of a link's web video: titled as this service names the web videos it
// parses (the application's query carries the video's fields, no title), its address from the
// query, a "返回" bar that asks the application to go back, and on load the user, device and
// theme the bridge answers, posted to the service (without the token).
const QByteArray kExtractPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>网页视频</title>
<style>
body { margin: 0; font-family: sans-serif; background: #16181c; color: #fff; }
#back { position: fixed; left: 0; top: 0; width: 100%; height: 64px; border: 0; font-size: 20px;
        background: #2a2d33; color: #fff; }
main { padding: 96px 24px; }
</style></head>
<body><button id="back">返回</button>
<main><h1 id="title"></h1><p id="address"></p><p id="bridge">正在连接应用</p></main>
<script>
var query = new URLSearchParams(location.search);
document.getElementById('title').textContent = document.title;
document.getElementById('address').textContent = query.get('play_url') || '';
function say(text) { document.getElementById('bridge').textContent = text; }
document.getElementById('back').addEventListener('click', function () {
  if (window.vorlen) {
    vorlen.navigateBack({});
  }
});
async function greet() {
  if (!window.vorlen || !window._vorlenCallbacks) {
    say('没有应用的连接');
    return;
  }
  try {
    var user = await vorlen.getUserInfo({});
    var device = await vorlen.getDeviceAndPackage({});
    var theme = await vorlen.getTheme({});
    var report = {
      file_id: query.get('fileId') || '', play_url: query.get('play_url') || '',
      user_id: user && user.user_id, user_name: user && user.user_name, signed_in: !!(user && user.token),
      app_env: device && device.app_env, source: device && device.source,
      device_id: device && device.device_id, theme: theme && theme.theme
    };
    var answer = await fetch('/desktop/bridge-report', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(report)
    });
    say(answer.ok ? '已连接' : '上报失败');
  } catch (e) {
    say('连接失败');
  }
}
window.addEventListener('load', greet);
</script></body></html>)HTML";

// Only these keys of a page's report are kept; at most this many reports.
const QStringList kReportKeys{"file_id", "play_url", "user_id",   "user_name", "signed_in",
                              "app_env", "source",   "device_id", "theme"};
constexpr qsizetype kMaxReports = 200;

const QByteArray kSecondPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>second</title></head><body><h1>second</h1></body></html>)HTML";

void writeSlow(QPointer<QTcpSocket> socket, Responder responder, int left) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    if (left == 0) {
        responder->writeBody("0\r\n\r\n");
        return;
    }
    const QByteArray chunk(1024, 'x');
    responder->writeBody(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    QTimer::singleShot(200, socket, [socket, responder, left] { writeSlow(socket, responder, left - 1); });
}

/// Keeps about a megabyte queued on the socket, for as long as the reader stays.
void writeEndless(QPointer<QTcpSocket> socket, Responder responder) {
    if (!socket) {
        return;
    }
    const QByteArray chunk(64 * 1024, 'z');
    const QByteArray framed = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    auto pump = [socket, responder, framed] {
        while (socket && socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < (1 << 20)) {
            responder->writeBody(framed);
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

const RouteRegistrar reg([](LocalService& s) {
    const QList<Role> roles{Role::web, Role::api};
    s.route("GET", "/webview/bridge.html",
            [](const Request&) { return Reply::raw(200, kBridgePage, "text/html; charset=utf-8"); });
    // A note's AI read page: the bridge page under the address the application builds.
    s.route("GET", "/desktop/aiRead",
            [](const Request&) { return Reply::raw(200, kBridgePage, "text/html; charset=utf-8"); });
    s.onlyOn("/desktop/aiRead", {Role::web});
    s.route("GET", "/desktop/thirdPartyVideoContainer",
            [](const Request&) { return Reply::raw(200, kExtractPage, "text/html; charset=utf-8"); });
    s.onlyOn("/desktop/thirdPartyVideoContainer", {Role::web});
    s.route("POST", "/desktop/bridge-report", [&s](const Request& r) {
        const QJsonObject body = r.jsonBody();
        if (body.isEmpty()) {
            return Reply::envelope(400, {}, QStringLiteral("参数错误"));
        }
        QJsonObject kept;
        for (const QString& key : kReportKeys) {
            const QJsonValue v = body.value(key);
            if (v.isString()) {
                kept.insert(key, v.toString().left(512));
            } else if (v.isDouble() || v.isBool()) {
                kept.insert(key, v);
            }
        }
        auto& reports = s.state<WebViewState>().pageReports;
        reports.append(kept);
        while (reports.size() > kMaxReports) {
            reports.removeFirst();
        }
        return Reply::ok();
    });
    s.onlyOn("/desktop/bridge-report", {Role::web});
    s.route("GET", "/webview/second.html",
            [](const Request&) { return Reply::raw(200, kSecondPage, "text/html; charset=utf-8"); });
    // "bytes" of the letter a.
    s.route("GET", "/webview/files/sized", [](const Request& r) {
        const int bytes = qBound(0, r.queryValue(QStringLiteral("bytes")).toInt(), 16 * 1024 * 1024);
        return Reply::raw(200, QByteArray(bytes, 'a'), "application/octet-stream");
    });
    // Any answer status with an empty body ("code", 204 by default).
    s.route("GET", "/webview/files/status", [](const Request& r) {
        const int code = r.queryValue(QStringLiteral("code")).toInt();
        return Reply::raw(code >= 200 && code < 600 ? code : 204, QByteArray(), "application/octet-stream");
    });
    // 40 KiB in 1 KiB pieces, one every 200 ms, with its length announced.
    s.streamRoute("GET", "/webview/files/slow", [](const Request&, Responder responder) {
        responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder->writeHeader("Content-Type", "application/octet-stream");
        responder->writeHeader("Transfer-Encoding", "chunked");
        writeSlow(responder->socket(), responder, 40);
    });
    // A body that never ends, without a length.
    s.streamRoute("GET", "/webview/files/endless", [](const Request&, Responder responder) {
        responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder->writeHeader("Content-Type", "application/octet-stream");
        responder->writeHeader("Transfer-Encoding", "chunked");
        writeEndless(responder->socket(), responder);
    });
    // A length of "bytes" announced, one kilobyte sent, then nothing until the reader goes.
    s.streamRoute("GET", "/webview/files/declared", [](const Request& r, Responder responder) {
        const QByteArray length = QByteArray::number(r.queryValue(QStringLiteral("bytes")).toLongLong());
        responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder->writeHeader("Content-Type", "application/octet-stream");
        responder->writeHeader("Content-Length", length);
        responder->writeBody(QByteArray(1024, 'd'));
        QPointer<QTcpSocket> socket = responder->socket();
        if (socket) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [responder] { Q_UNUSED(responder); });
        }
    });
    for (const char* path :
         {"/webview/bridge.html", "/webview/second.html", "/webview/files/sized", "/webview/files/status",
          "/webview/files/slow", "/webview/files/endless", "/webview/files/declared"}) {
        s.onlyOn(QString::fromLatin1(path), roles);
    }
});

}  // namespace
}  // namespace vorlen::local
