// window._vorlenEvents: the events the application sends into the page.
(function () {
    if (window._vorlenEvents) {
        return;
    }
    var supported = ___VORLEN_SUPPORTED_EVENTS___;
    var handlers = {};
    window._vorlenEvents = {
        supported: supported,
        on: function (name, handler) {
            (handlers[name] = handlers[name] || []).push(handler);
        },
        off: function (name, handler) {
            handlers[name] = (handlers[name] || []).filter(function (h) { return h !== handler; });
        },
        dispatchEvent: function (name, data) {
            (handlers[name] || []).slice().forEach(function (handler) {
                try {
                    handler(data);
                } catch (e) {
                    console.error(e);
                }
            });
            window.dispatchEvent(new CustomEvent('vorlen:' + name, { detail: data }));
        }
    };
})();
