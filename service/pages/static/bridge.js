// Shared by the service's pages: the bridge to the app and a very small "$".
(function () {
    'use strict';

    // Every message to the app is {action, data} posted to the handler "action".
    window.bridge = {
        post: function (action, data) {
            var handlers = window.webkit && window.webkit.messageHandlers;
            if (handlers && handlers.action) {
                handlers.action.postMessage({ action: action, data: data });
            } else {
                console.log('bridge: ' + action + ' ' + JSON.stringify(data));
            }
        }
    };

    function Query(nodes) {
        this.nodes = nodes;
        this.length = nodes.length;
    }
    Query.prototype.on = function (type, handler) {
        this.nodes.forEach(function (node) { node.addEventListener(type, handler); });
        return this;
    };
    Query.prototype.trigger = function (type) {
        this.nodes.forEach(function (node) {
            if (type === 'click' && typeof node.click === 'function') {
                node.click();
            } else {
                node.dispatchEvent(new Event(type, { bubbles: true }));
            }
        });
        return this;
    };
    Query.prototype.text = function () {
        return this.nodes.map(function (node) { return node.textContent; }).join('');
    };

    window.$ = function (selector) {
        return new Query(Array.prototype.slice.call(document.querySelectorAll(selector)));
    };

    // Runs handler after a press of 600 ms on the node.
    window.on_long_press = function (node, handler) {
        var timer = null;
        function start() { cancel(); timer = setTimeout(function () { timer = null; handler(); }, 600); }
        function cancel() { if (timer) { clearTimeout(timer); timer = null; } }
        node.addEventListener('touchstart', start);
        node.addEventListener('mousedown', start);
        ['touchend', 'touchmove', 'touchcancel', 'mouseup', 'mouseleave'].forEach(function (type) {
            node.addEventListener(type, cancel);
        });
    };
})();
