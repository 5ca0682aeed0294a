/*
 * camera.js: pictures from the camera or the picture library, through the "Camera" service.
 * Load it after tessara.js:
 *
 *   <script src="tessara.js"></script>
 *   <script src="camera.js"></script>
 *
 * It defines the module 'tessara/camera', also reachable as tessara.plugins.camera:
 *
 *   const camera = tessara.require('tessara/camera');
 *   const url = await camera.getPicture({ quality: 80, targetWidth: 1000, targetHeight: 1000 });
 *   // a file URL in the application's private temporary folder, or with
 *   // destinationType: camera.DestinationType.DATA_URL a "data:image/jpeg;base64,..." URL
 *   await camera.cleanup();   // removes the files pictures were written to
 *
 * A failure rejects with the native message: "No camera available", "has no access to
 * camera", "No Image Selected", or the reason a file could not be written.
 */
(function () {
  'use strict';

  const SERVICE = 'Camera';

  tessara.define('tessara/camera', function (require, exports) {
    const exec = require('tessara/exec');

    exports.DestinationType = { DATA_URL: 0, FILE_URI: 1 };
    exports.PictureSourceType = { PHOTOLIBRARY: 0, CAMERA: 1, SAVEDPHOTOALBUM: 2 };
    exports.EncodingType = { JPEG: 0, PNG: 1 };
    exports.MediaType = { PICTURE: 0, VIDEO: 1, ALLMEDIA: 2 };
    exports.Direction = { BACK: 0, FRONT: 1 };

    function call(action, args) {
      return new Promise(function (resolve, reject) {
        exec(resolve, function (message) { reject(new Error(String(message))); }, SERVICE, action, args);
      });
    }

    // The argument array in the order native code reads it; missing options take its
    // defaults (quality 50, file URL, camera, JPEG, pictures, rear camera).
    function pictureArguments(options) {
      const o = options || {};
      const given = function (value) { return value === undefined ? null : value; };
      return [given(o.quality), given(o.destinationType), given(o.sourceType), given(o.targetWidth),
        given(o.targetHeight), given(o.encodingType), given(o.mediaType), given(o.allowEdit),
        given(o.correctOrientation), given(o.saveToPhotoAlbum), given(o.popoverOptions), given(o.cameraDirection)];
    }
    exports.pictureArguments = pictureArguments;

    exports.getPicture = function (options) { return call('takePicture', pictureArguments(options)); };
    exports.cleanup = function () { return call('cleanup', []); };
  });

  tessara.plugins.camera = tessara.require('tessara/camera');
})();
