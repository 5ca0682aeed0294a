/*
 * tessara/template: the template plugin (service "Template") as promises. Load it after
 * tessara.js:
 *
 *   <script src="js/tessara.js"></script>
 *   <script src="js/template.js"></script>
 *
 *   const template = tessara.require('tessara/template');   // also tessara.template
 *   await template.show('Hello');                 // resolves with the text shown
 *   const words = await template.countWords('a b'); // resolves with 2
 *
 * Both reject with an Error whose message is the plugin's answer.
 */
(function () {
  'use strict';

  tessara.define('tessara/template', function (require, exports) {
    const exec = require('tessara/exec');

    function call(action, args) {
      return new Promise(function (resolve, reject) {
        exec(resolve, function (answer) { reject(new Error(action + ' failed: ' + answer)); }, 'Template', action, args);
      });
    }

    exports.show = function (text) { return call('show', [text]); };
    exports.countWords = function (text) { return call('countWords', [text]); };
  });

  tessara.template = tessara.require('tessara/template');
})();
