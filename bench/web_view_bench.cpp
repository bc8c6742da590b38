// Web view figures against the local service's bridge page, in the real engine (offscreen, as the
// program loads it with its first page): the process's resident memory before and after the first
// page, a page's show to its load's end with its own engine page and with the kept one, and 1,000
// getTheme round trips from the page's script (each call to its answer, measured in the page).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench_memory.h"
#include "foundation/environment.h"
#include "local_service/local_service.h"
#include "webview/ui/web_engine_loader.h"
#include "webview/ui/web_view_page.h"
#include "webview/web_engine_api.h"
#include "webview/web_view_cache_manager.h"
#include "webview/web_view_controller.h"

using namespace vorlen;
using namespace vorlen::webview;

namespace {

constexpr qint64 kWaitMs = 60000;

template <class Done>
bool spinUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kWaitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A closed page goes with the loop's deferred deletes, as in the program's event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

/// The local service, the window and its kept page, shared by the benchmarks of one run.
struct Bench {
    Bench() {
        port = service.listen();
        Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(port));
        Environment::instance().setCurrent(AppEnvironment::test);
        window.resize(1200, 800);
        window.show();
        kept = new WebViewCacheManager(&window);
        none = new WebViewCacheManager(&window);
    }

    QUrl bridgePage() const { return QUrl(service.baseUrl(local::Role::web) + "/webview/bridge.html"); }

    WebViewPageDeps deps(WebViewCacheManager* cache) {
        WebViewPageDeps d;
        d.cache = cache;
        d.controllerDeps = [] {
            WebViewControllerDeps c;
            c.environment = &Environment::instance();
            return c;
        };
        return d;
    }

    /// Shows the bridge page and waits for its load's end; nullptr after a failure.
    WebViewPage* open(WebViewCacheManager* cache) {
        WebViewPage* page = WebViewPage::show(&window, bridgePage(), deps(cache));
        if (!page || !spinUntil([&] { return !page->isLoading(); }) || page->hasFailed()) {
            return nullptr;
        }
        return page;
    }

    static void close(WebViewPage* page) {
        QPointer<WebViewPage> guard(page);
        page->closePage();
        spinUntil([&] { return guard.isNull(); });
    }

    local::LocalService service;
    quint16 port = 0;
    QWidget window;
    WebViewCacheManager* kept = nullptr;
    WebViewCacheManager* none = nullptr;
};

Bench* gBench = nullptr;

Bench& bench() {
    return *gBench;
}

QVariant evaluate(WebViewPage* page, const QString& script) {
    bool done = false;
    QVariant result;
    page->enginePage()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    spinUntil([&] { return done; });
    return result;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Runs first: the process before the engine is mapped, then after its first page has loaded.
void BM_FirstPageResidentMemory(benchmark::State& state) {
    Bench& b = bench();
    double beforeMb = 0;
    double afterMb = 0;
    for (auto _ : state) {
        QCoreApplication::processEvents();
        beforeMb = bench::residentMb();
        WebViewPage* page = b.open(b.none);
        if (!page) {
            state.SkipWithError("the first page did not load");
            return;
        }
        afterMb = bench::residentMb();
        Bench::close(page);
    }
    state.counters["rss_before_mb"] = beforeMb;
    state.counters["rss_after_first_page_mb"] = afterMb;
    state.counters["rss_growth_mb"] = afterMb - beforeMb;
}
BENCHMARK(BM_FirstPageResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Show to load finished; the argument 1 takes the kept page, made again after each close.
void BM_ShowToLoadFinished(benchmark::State& state) {
    Bench& b = bench();
    const bool cached = state.range(0) == 1;
    if (cached) {
        // The kept page is made once a page of the window has loaded the engine.
        b.kept->preloadWebView();
        if (WebViewPage* first = b.open(b.kept)) {
            Bench::close(first);
        }
    }
    std::vector<double> ms;
    for (auto _ : state) {
        if (cached && !spinUntil([&] { return b.kept->isReady(); })) {
            state.SkipWithError("the kept page was not made");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        WebViewPage* page = b.open(cached ? b.kept : b.none);
        const double took = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!page || page->usesCachedView() != cached) {
            state.SkipWithError("the page did not load as asked");
            return;
        }
        state.SetIterationTime(took / 1000.0);
        ms.push_back(took);
        Bench::close(page);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
}
BENCHMARK(BM_ShowToLoadFinished)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// 1,000 getTheme calls one after another from the page's script, each to its answer.
void BM_GetThemeRoundTrips(benchmark::State& state) {
    Bench& b = bench();
    WebViewPage* page = b.open(b.none);
    if (!page) {
        state.SkipWithError("the page did not load");
        return;
    }
    if (evaluate(page, QStringLiteral("typeof window.vorlen")).toString() != QLatin1String("object")) {
        state.SkipWithError("the bridge was not injected");
        return;
    }
    std::vector<double> trips;
    for (auto _ : state) {
        evaluate(page, QStringLiteral("window.trips = null; (async function () {"
                                      "  const out = [];"
                                      "  for (let i = 0; i < 1000; ++i) {"
                                      "    const t = performance.now();"
                                      "    await vorlen.getTheme({});"
                                      "    out.push(performance.now() - t);"
                                      "  }"
                                      "  window.trips = JSON.stringify(out);"
                                      "})();"));
        QString json;
        spinUntil([&] {
            json = evaluate(page, QStringLiteral("window.trips || ''")).toString();
            return !json.isEmpty();
        });
        for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
            trips.push_back(v.toDouble());
        }
    }
    Bench::close(page);
    state.counters["trips"] = static_cast<double>(trips.size());
    state.counters["median_ms"] = percentile(trips, 0.5);
    state.counters["p95_ms"] = percentile(trips, 0.95);
    state.counters["p95_to_target"] = percentile(trips, 0.95) / 5.0;
}
BENCHMARK(BM_GetThemeRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // As the program does: an engine loaded after the application needs shared contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    }
    QApplication app(argc, argv);
    WebEngineLoader::setModulePath(QStringLiteral(VORLEN_WEBENGINE_MODULE));
    auto shared = std::make_unique<Bench>();
    gBench = shared.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gBench = nullptr;
    return 0;
}
