// window.vorlen: one method per application handler. A call goes over the web channel as
// call(name, argumentsJson, id); its answer comes back twice: the channel's "replied" signal and
// the callback the application evaluates with the call's "_callbackId".
(function () {
    if (window.vorlen) {
        return;
    }
    var methods = ___VORLEN_API_METHODS___;
    var sequence = 0;
    var waiting = {};
    var bridge = new Promise(function (resolve) {
        function connect() {
            if (typeof QWebChannel === 'undefined' || !window.qt || !window.qt.webChannelTransport) {
                setTimeout(connect, 5);
                return;
            }
            new QWebChannel(window.qt.webChannelTransport, function (channel) {
                var b = channel.objects.vorlenBridge;
                b.replied.connect(function (id, ok, json) {
                    var entry = waiting[id];
                    if (!entry) {
                        return;
                    }
                    delete waiting[id];
                    var value = null;
                    try {
                        value = JSON.parse(json);
                    } catch (e) {
                    }
                    if (ok) {
                        entry.resolve(value);
                    } else {
                        entry.reject(value);
                    }
                });
                resolve(b);
            });
        }
        connect();
    });
    function invoke(name, args) {
        return bridge.then(function (b) {
            return new Promise(function (resolve, reject) {
                var id = ++sequence;
                waiting[id] = { resolve: resolve, reject: reject };
                b.call(name, JSON.stringify(args || []), id);
            });
        });
    }
    var api = { methods: methods, __invoke: invoke };
    methods.forEach(function (method) {
        api[method.name] = function (params) {
            var p = Object.assign({}, params || {});
            return new Promise(function (resolve, reject) {
                p._callbackId = window._vorlenCallbacks.register(resolve, reject);
                invoke(method.name, [p]).catch(function () {});
            });
        };
    });
    window.vorlen = api;
})();
