// Elements marked data-vorlen-drag move the application window when pressed.
(function () {
    document.addEventListener('mousedown', function (event) {
        if (event.button !== 0 || !event.target || !event.target.closest) {
            return;
        }
        if (event.target.closest('[data-vorlen-drag]') && window.vorlen && window.vorlen.startDragging) {
            window.vorlen.startDragging({}).catch(function () {});
        }
    }, true);
})();
