/*
 * keyboard.js: the on-screen keyboard, through the "Keyboard" service. Load it after
 * tessara.js. It defines the module 'tessara/keyboard' and adds its functions to
 * tessara.plugins.Keyboard, whose isVisible flag native code keeps up to date.
 *
 *   window.addEventListener('native.keyboardshow', function (e) { e.keyboardHeight; });
 *   window.addEventListener('native.keyboardhide', function () { ... });
 *   const keyboard = tessara.require('tessara/keyboard');
 *   keyboard.disableScroll(true);   // the page stays at its top-left corner
 *   keyboard.close();               // the focused field loses the focus
 *
 * "native.showkeyboard" and "native.hidekeyboard" are fired as well, after the two above.
 * No function answers; the keyboard's events are the answer.
 */
(function () {
  'use strict';

  const SERVICE = 'Keyboard';

  tessara.define('tessara/keyboard', function (require, exports) {
    const exec = require('tessara/exec');
    const state = tessara.plugins.Keyboard;

    function call(action, args) {
      exec(null, null, SERVICE, action, args || []);
    }

    exports.hideKeyboardAccessoryBar = function (hide) { call('hideKeyboardAccessoryBar', [hide !== false]); };
    exports.disableScroll = function (disable) { call('disableScroll', [disable !== false]); };
    exports.close = function () { call('close'); };
    // Native code cannot open a keyboard; it only writes a log line.
    exports.show = function () { call('show'); };
    Object.defineProperty(exports, 'isVisible', { get: function () { return state.isVisible; }, enumerable: true });

    Object.keys(exports).forEach(function (name) {
      if (name !== 'isVisible') {
        state[name] = exports[name];
      }
    });
  });

  tessara.require('tessara/keyboard');
})();
