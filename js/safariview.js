/*
 * safariview.js: the system browser sheet for page scripts, through the
 * "SafariViewController" service. Load it after tessara.js:
 *
 *   <script src="tessara.js"></script>
 *   <script src="safariview.js"></script>
 *
 * It defines the module 'tessara/safariview', also reachable as tessara.plugins.safariview:
 *
 *   const sheet = tessara.require('tessara/safariview');
 *   if (await sheet.isAvailable()) {
 *     await sheet.show({ url: 'https://example.org/', animated: true, barColor: '#222222' },
 *                      function (result) { console.log(result.event); });  // 'opened', 'loaded', 'closed'
 *   }
 *   await sheet.hide();
 *
 * The sheet shows the site with its own cookies and storage; the page can neither script nor
 * read it. show() resolves once the sheet has opened and rejects with the error text ("url
 * can't be empty", "url must start with http or https", "bad url"). Options: url (required),
 * hidden (load without showing), animated, transition ('curl', 'fade', 'flip', or the
 * default cover), barColor and controlTintColor (or the older tintColor) as #RRGGBB.
 */
(function () {
  'use strict';

  const SERVICE = 'SafariViewController';

  tessara.define('tessara/safariview', function (require, exports) {
    const exec = require('tessara/exec');

    exports.isAvailable = function () {
      return new Promise(function (resolve) {
        exec(function (available) { resolve(available === true); }, function () { resolve(false); },
          SERVICE, 'isAvailable', []);
      });
    };

    exports.show = function (options, onEvent) {
      return new Promise(function (resolve, reject) {
        exec(function (result) {
          const name = result && result.event;
          if (name === 'opened') {
            resolve(result);
          }
          if (onEvent) {
            try {
              onEvent(result);
            } catch (e) {
              console.error('SafariViewController listener failed: ' + (e && e.stack ? e.stack : e));
            }
          }
        }, function (error) {
          reject(new Error(typeof error === 'string' ? error : JSON.stringify(error)));
        }, SERVICE, 'show', [options || {}]);
      });
    };

    exports.hide = function () {
      return new Promise(function (resolve, reject) {
        exec(resolve, reject, SERVICE, 'hide', []);
      });
    };
  });

  tessara.plugins.safariview = tessara.require('tessara/safariview');
})();
