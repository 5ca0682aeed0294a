/*
 * tessara/device: device facts (service "Device"), the connection type (service
 * "NetworkStatus") and vibration (service "Vibration") for the page. Load it after
 * tessara.js:
 *
 *   <script src="js/tessara.js"></script>
 *   <script src="js/device.js"></script>
 *
 *   const device = tessara.require('tessara/device');   // also tessara.device
 *   const info = await device.getInfo();   // { manufacturer, model, platform: 'Linux',
 *                                           //   version, uuid, tessara, isVirtual }
 *   const stop = device.watchConnection(function (type) { ... });   // 'wifi', '4g', 'none'...
 *   const type = await device.connectionType();
 *   device.vibrate();
 *
 * The connection plugin keeps one stream: the latest watchConnection or connectionType
 * call receives the later changes (while the application is in the foreground; a change
 * made in the background arrives on return). The returned `stop` only stops calling the
 * listener. `vibrate` answers nothing; where the machine cannot vibrate, nothing happens.
 */
(function () {
  'use strict';

  tessara.define('tessara/device', function (require, exports) {
    const exec = require('tessara/exec');

    exports.Connection = {
      UNKNOWN: 'unknown',
      WIFI: 'wifi',
      CELL_2G: '2g',
      CELL_3G: '3g',
      CELL_4G: '4g',
      CELL: 'cellular',
      NONE: 'none',
    };

    exports.getInfo = function () {
      return new Promise(function (resolve, reject) {
        exec(resolve, reject, 'Device', 'getDeviceInfo', []);
      });
    };

    exports.watchConnection = function (listener) {
      let active = true;
      exec(function (type) {
        if (active) {
          listener(type);
        }
      }, null, 'NetworkStatus', 'getConnectionInfo', []);
      return function () { active = false; };
    };

    exports.connectionType = function () {
      return new Promise(function (resolve, reject) {
        exec(resolve, reject, 'NetworkStatus', 'getConnectionInfo', []);
      });
    };

    exports.vibrate = function () {
      exec(null, null, 'Vibration', 'vibrate', []);
    };
  });

  tessara.device = tessara.require('tessara/device');
})();
