/*
 * statusbar.js: the strip at the top of the window, through the "StatusBar" service. Load it
 * after tessara.js. It defines the module 'tessara/statusbar', also reachable as
 * tessara.plugins.StatusBar:
 *
 *   const statusBar = tessara.require('tessara/statusbar');
 *   statusBar.overlaysWebView(false);         // the page starts below the bar
 *   statusBar.backgroundColorByHexString('#1e88e5');
 *   statusBar.styleLightContent();            // light text for a dark strip
 *   statusBar.hide(); statusBar.show();
 *   statusBar.isVisible                       // kept up to date by native code
 *   window.addEventListener('statusTap', ...) // the user tapped the bar
 *
 * Before "deviceready" the module opens the plugin's event channel ("_ready"); native code
 * then sends whether the bar is visible, at once and whenever that changes.
 */
(function () {
  'use strict';

  const SERVICE = 'StatusBar';

  tessara.define('tessara/statusbar', function (require, exports) {
    const exec = require('tessara/exec');

    function call(action, args) {
      exec(null, null, SERVICE, action, args || []);
    }

    exports.isVisible = true;
    exports.overlaysWebView = function (overlays) { call('overlaysWebView', [overlays]); };
    exports.styleDefault = function () { call('styleDefault'); };
    exports.styleLightContent = function () { call('styleLightContent'); };
    exports.styleBlackTranslucent = function () { call('styleBlackTranslucent'); };
    exports.styleBlackOpaque = function () { call('styleBlackOpaque'); };
    exports.backgroundColorByName = function (name) { call('backgroundColorByName', [name]); };
    exports.backgroundColorByHexString = function (hex) { call('backgroundColorByHexString', [hex]); };
    exports.hide = function () { call('hide'); };
    exports.show = function () { call('show'); };

    tessara.onDeviceReady(function () {
      exec(function (event) {
        if (event && typeof event === 'object') {
          if (event.type === 'tap') {
            tessara.fireWindowEvent('statusTap');
          }
        } else {
          exports.isVisible = event === true;
        }
      }, null, SERVICE, '_ready', []);
    });
  });

  tessara.plugins.StatusBar = tessara.require('tessara/statusbar');
})();
