/*
 * tessara/badge: the number on the application's launcher icon (service "Badge"). Load it
 * after tessara.js:
 *
 *   <script src="js/tessara.js"></script>
 *   <script src="js/badge.js"></script>
 *
 *   const badge = tessara.require('tessara/badge');   // also tessara.badge
 *   await badge.set(3);                 // resolves with the number set
 *   const count = await badge.get();    // kept across restarts
 *   await badge.clear();                // resolves with 0
 *   const allowed = await badge.check();
 *   await badge.save({ autoClear: true });
 *   const saved = await badge.load();   // what was saved, or null
 *
 * On the desktop the badge shows in docks and task managers that follow the launcher-entry
 * signal (KDE Plasma, Dash to Dock, Ubuntu Dock) for an application installed with
 * `tessara install`; `check` is true when such a dock is running and notifications are
 * not turned off for the application. `request` asks nobody (there is no prompt for
 * badges) and answers as `check` does.
 */
(function () {
  'use strict';

  tessara.define('tessara/badge', function (require, exports) {
    const exec = require('tessara/exec');

    function call(action, args) {
      return new Promise(function (resolve, reject) {
        exec(resolve, reject, 'Badge', action, args || []);
      });
    }

    exports.set = function (count) { return call('set', [count]); };
    exports.get = function () { return call('get'); };
    exports.clear = function () { return call('clear'); };
    exports.check = function () { return call('check'); };
    exports.request = function () { return call('request'); };
    exports.load = function () {
      return call('load').then(function (value) { return value === undefined ? null : value; });
    };
    // The plugin answers nothing for a save; the promise resolves once it is sent.
    exports.save = function (configuration) {
      exec(null, null, 'Badge', 'save', [configuration]);
      return Promise.resolve();
    };
  });

  tessara.badge = tessara.require('tessara/badge');
})();
