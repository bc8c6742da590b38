// The page's callback registry: each bridge call waits here for the application's answer.
(function () {
    if (window._vorlenCallbacks) {
        return;
    }
    var pending = {};
    var next = 1;
    window._vorlenCallbacks = {
        register: function (resolve, reject) {
            var id = next++;
            pending[id] = { resolve: resolve, reject: reject };
            return id;
        },
        executeCallback: function (id, status, data) {
            var entry = pending[id];
            if (!entry) {
                return;
            }
            delete pending[id];
            if (status === 'success') {
                entry.resolve(data);
            } else {
                entry.reject(data);
            }
        }
    };
})();
