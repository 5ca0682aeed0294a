/*
 * toast.js: short messages over the page, through the "Toast" service. Load it after
 * tessara.js. It defines the module 'tessara/toast', also reachable as tessara.plugins.toast:
 *
 *   const toast = tessara.require('tessara/toast');
 *   toast.showWithOptions({ message: 'Saved', duration: 'short', position: 'bottom',
 *                           addPixelsY: -40, data: { id: 7 },
 *                           styling: { backgroundColor: '#333333', textSize: 15 } },
 *     function (result) { if (result && result.event) { ... 'hide' or 'touch' ... } },
 *     function (error) { ... });
 *   toast.showShortBottom('Done');
 *   toast.hide();
 *
 * duration is "short" (2 s), "long" (4 s) or milliseconds; position "top", "center" or
 * "bottom". The success callback is called once when the toast is on its way (no argument),
 * then once with { event: 'hide' | 'touch', message, data }.
 */
(function () {
  'use strict';

  const SERVICE = 'Toast';

  tessara.define('tessara/toast', function (require, exports) {
    const exec = require('tessara/exec');

    exports.showWithOptions = function (options, success, failure) {
      exec(success, failure, SERVICE, 'show', [options]);
    };
    exports.show = function (message, duration, position, success, failure) {
      exports.showWithOptions({ message: message, duration: duration, position: position }, success, failure);
    };
    ['short', 'long'].forEach(function (duration) {
      ['top', 'center', 'bottom'].forEach(function (position) {
        const name = 'show' + duration[0].toUpperCase() + duration.slice(1) + position[0].toUpperCase() + position.slice(1);
        exports[name] = function (message, success, failure) {
          exports.show(message, duration, position, success, failure);
        };
      });
    });
    exports.hide = function (success, failure) {
      exec(success, failure, SERVICE, 'hide', []);
    };
  });

  tessara.plugins.toast = tessara.require('tessara/toast');
})();
