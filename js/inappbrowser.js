/*
 * inappbrowser.js: other sites for page scripts, through the "InAppBrowser" service
 * (class TSRWKInAppBrowser). Load it after tessara.js:
 *
 *   <script src="tessara.js"></script>
 *   <script src="inappbrowser.js"></script>
 *
 * It defines the module 'tessara/inappbrowser', also reachable as tessara.plugins.inappbrowser:
 *
 *   const iab = tessara.require('tessara/inappbrowser');
 *   const ref = iab.open('https://example.org/', '_blank', 'location=no,toolbarposition=top');
 *   ref.addEventListener('loadstop', function (event) { console.log(event.url); });
 *   const [title] = await ref.executeScript({ code: 'document.title' });
 *   await ref.insertCSS({ code: 'body { background: yellow; }' });
 *   ref.close();
 *
 * Targets: '_self' (the application's own web view, under its navigation policy),
 * '_system' (the desktop's default application for the URL) and anything else, normally
 * '_blank' (a browser window of its own). The options are the comma-separated key=value text
 * of the native plugin (location, toolbar, toolbarposition, closebuttoncaption, hidden,
 * beforeload, ...).
 *
 * Events, each an object with `type`: 'loadstart', 'loadstop' and 'beforeload' ({url}),
 * 'loaderror' ({url, code, message}), 'message' ({data}: what the browsed page posted with
 * webkit.messageHandlers.tessara_iab.postMessage(JSON.stringify(value))) and 'exit'. A
 * 'beforeload' listener gets a second argument, a function that lets the held URL load:
 *   ref.addEventListener('beforeload', function (event, proceed) { if (ok(event.url)) proceed(event.url); });
 *
 * executeScript and insertCSS resolve (and call their callback) with the script's value in
 * an array, or an empty array once a file or style has loaded.
 */
(function () {
  'use strict';

  const SERVICE = 'InAppBrowser';
  const EVENTS = ['loadstart', 'loadstop', 'loaderror', 'beforeload', 'message', 'exit'];

  tessara.define('tessara/inappbrowser', function (require, exports) {
    const exec = require('tessara/exec');

    function InAppBrowserRef(url) {
      this.url = url;
      this.listeners = {};
      EVENTS.forEach(function (type) { this.listeners[type] = []; }, this);
    }

    InAppBrowserRef.prototype.addEventListener = function (type, listener) {
      if (this.listeners[type] && this.listeners[type].indexOf(listener) < 0) {
        this.listeners[type].push(listener);
      }
    };

    InAppBrowserRef.prototype.removeEventListener = function (type, listener) {
      const list = this.listeners[type];
      const index = list ? list.indexOf(listener) : -1;
      if (index >= 0) {
        list.splice(index, 1);
      }
    };

    InAppBrowserRef.prototype._dispatch = function (event) {
      if (!event || typeof event !== 'object' || !this.listeners[event.type]) {
        return;
      }
      const self = this;
      const proceed = function (url) { self._loadAfterBeforeload(url); };
      this.listeners[event.type].slice().forEach(function (listener) {
        try {
          listener.call(self, event, proceed);
        } catch (e) {
          console.error('InAppBrowser ' + event.type + ' listener failed: ' + (e && e.stack ? e.stack : e));
        }
      });
    };

    InAppBrowserRef.prototype.close = function () { exec(null, null, SERVICE, 'close', []); };
    InAppBrowserRef.prototype.show = function () { exec(null, null, SERVICE, 'show', []); };
    InAppBrowserRef.prototype.hide = function () { exec(null, null, SERVICE, 'hide', []); };
    InAppBrowserRef.prototype._loadAfterBeforeload = function (url) {
      exec(null, null, SERVICE, 'loadAfterBeforeload', [url]);
    };

    function inject(action, source, callback) {
      return new Promise(function (resolve, reject) {
        exec(function (result) {
          if (callback) {
            callback(result);
          }
          resolve(result);
        }, function (status) {
          reject(new Error(action + ' could not answer (' + JSON.stringify(status) + ')'));
        }, SERVICE, action, [source]);
      });
    }

    InAppBrowserRef.prototype.executeScript = function (details, callback) {
      if (details && typeof details.code === 'string') {
        return inject('injectScriptCode', details.code, callback);
      }
      if (details && typeof details.file === 'string') {
        return inject('injectScriptFile', details.file, callback);
      }
      return Promise.reject(new Error('executeScript needs { code } or { file }'));
    };

    InAppBrowserRef.prototype.insertCSS = function (details, callback) {
      if (details && typeof details.code === 'string') {
        return inject('injectStyleCode', details.code, callback);
      }
      if (details && typeof details.file === 'string') {
        return inject('injectStyleFile', details.file, callback);
      }
      return Promise.reject(new Error('insertCSS needs { code } or { file }'));
    };

    exports.open = function (url, target, options) {
      const ref = new InAppBrowserRef(String(url));
      const dispatch = function (event) { ref._dispatch(event); };
      exec(dispatch, function (event) {
        if (typeof event === 'string') {
          console.error('InAppBrowser.open: ' + event);
          return;
        }
        dispatch(event);
      }, SERVICE, 'open', [String(url), target || '_self', options || '']);
      return ref;
    };
  });

  tessara.plugins.inappbrowser = tessara.require('tessara/inappbrowser');
})();
