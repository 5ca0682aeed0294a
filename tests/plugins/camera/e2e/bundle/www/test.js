/*
 * The camera plugin end to end: tessara/camera through the real bridge; the capture window
 * shows GStreamer's test source (TESSARA_CAMERA_TEST_SOURCE) and the camera probe presses
 * its buttons, picks the library's file in the real file chooser and answers the alert.
 * Results are read back through tessara/file and decoded by the web view.
 * www/setup.js (written by the test) sets TEST_MODE ("camera" or "refused") and
 * TEST_PICTURE (the library's picture: 64 x 32 quadrants red, green / blue, white, stored
 * with EXIF orientation 6).
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const camera = tessara.require('tessara/camera');
  const file = tessara.require('tessara/file');
  let lastFileURL = null;

  function probe(action, args) { return E2E.callOk('CameraProbe', action, args); }

  async function decode(url) {
    let blob;
    if (url.startsWith('data:')) {
      blob = await (await fetch(url)).blob();
    } else {
      const entry = await file.resolve(url);
      blob = new Blob([await file.readAsArrayBuffer(entry)]);
    }
    const image = new Image();
    const loaded = new Promise(function (resolve, reject) { image.onload = resolve; image.onerror = reject; });
    image.src = URL.createObjectURL(blob);
    await loaded;
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return {
      width: canvas.width,
      height: canvas.height,
      pixel: function (x, y) { return Array.from(context.getImageData(x, y, 1, 1).data).slice(0, 3); },
    };
  }

  function quadrant(image, column, row) {
    const [r, g, b] = image.pixel(Math.floor((2 * column + 1) * image.width / 4), Math.floor((2 * row + 1) * image.height / 4));
    const high = function (v) { return v > 180; };
    const low = function (v) { return v < 75; };
    if (high(r) && low(g) && low(b)) return 'R';
    if (low(r) && high(g) && low(b)) return 'G';
    if (low(r) && low(g) && high(b)) return 'B';
    if (high(r) && high(g) && high(b)) return 'W';
    return '?';
  }

  async function shutter(picture, button, shot) {
    await probe('press', [button, shot]);
    return picture;
  }

  if (window.TEST_MODE === 'refused') {
    E2E.check('refused access shows the alert; Settings opens the privacy settings', async function () {
      const picture = camera.getPicture();
      await probe('alert', ['Settings', 'alert']);
      try {
        await picture;
      } catch (e) {
        expect(e.message === 'has no access to camera', 'answer ' + e.message);
        return;
      }
      throw new Error('a refused camera gave a picture');
    });
  } else {
    E2E.check('camera picture as a scaled JPEG file with GPS entries', async function () {
      await E2E.whenVisible();
      const url = await shutter(camera.getPicture({ quality: 80, targetWidth: 160, targetHeight: 160 }), 'shutter', 'capture-window');
      expect(/^file:\/\/\/.*-tmp\/tsr_photo_\d+(_\d+)?\.jpg$/.test(url), 'file URL ' + url);
      lastFileURL = url;
      const image = await decode(url);
      expect(image.width === 160 && image.height === 120, 'size ' + image.width + 'x' + image.height);
      // The test source's colour bars: light grey on the left, blue on the right.
      const left = image.pixel(4, 4);
      const right = image.pixel(155, 4);
      expect(left[0] > 140 && left[1] > 140 && left[2] > 140, 'left bar ' + left);
      expect(right[2] > 140 && right[0] < 90 && right[1] < 90, 'right bar ' + right);
      const gps = await probe('gps', [url]);
      E2E.expectJson(gps, { GPSLatitudeRef: 'S', GPSLatitude: '33/1 51/1 244803/10000', GPSLongitudeRef: 'E',
        GPSLongitude: '151/1 12/1 550854/10000', GPSAltitudeRef: '0', GPSDateStamp: '2023:11:14' }, 'GPS entries');
    });

    E2E.check('front camera as a PNG data URL', async function () {
      const url = await shutter(camera.getPicture({ destinationType: camera.DestinationType.DATA_URL,
        encodingType: camera.EncodingType.PNG, cameraDirection: camera.Direction.FRONT }), 'shutter', 'front-camera');
      expect(url.startsWith('data:image/png;base64,'), 'data URL ' + url.slice(0, 40));
      const image = await decode(url);
      expect(image.width === 320 && image.height === 240, 'size ' + image.width + 'x' + image.height);
      const centre = image.pixel(160, 120);
      expect(centre[0] > 200 && centre[1] < 40 && centre[2] < 40, 'the front test camera is red: ' + centre);
    });

    E2E.check('cancel answers "No Image Selected"', async function () {
      try {
        await shutter(camera.getPicture(), 'cancel', '');
      } catch (e) {
        expect(e.message === 'No Image Selected', 'answer ' + e.message);
        return;
      }
      throw new Error('cancelling gave a picture');
    });

    E2E.check('library pick through the file chooser, turned upright', async function () {
      const picture = camera.getPicture({ sourceType: camera.PictureSourceType.PHOTOLIBRARY, correctOrientation: true });
      await probe('choose', [window.TEST_PICTURE, 'file-chooser']);
      const url = await picture;
      expect(url.startsWith('file:///') && url.endsWith('.jpg'), 'file URL ' + url);
      const image = await decode(url);
      expect(image.width === 32 && image.height === 64, 'size ' + image.width + 'x' + image.height);
      const layout = quadrant(image, 0, 0) + quadrant(image, 1, 0) + quadrant(image, 0, 1) + quadrant(image, 1, 1);
      expect(layout === 'BRWG', 'quadrants ' + layout);
    });

    E2E.check('cleanup removes the pictures', async function () {
      const path = decodeURIComponent(lastFileURL.slice('file://'.length));
      expect(await file.testFileExists(path), 'the picture is there before cleanup');
      await camera.cleanup();
      expect(!(await file.testFileExists(path)), 'the picture is gone after cleanup');
    });
  }

  E2E.run({ timeoutMs: 30000 });
})();
