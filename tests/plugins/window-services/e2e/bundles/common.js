/*
 * Helpers of the window-services pages over the window probe: pictures of the window,
 * widget frames on the screen, real clicks and window sizes.
 */
(function () {
  'use strict';

  const probe = {
    screenshot: function (file) { return E2E.callOk('WindowProbe', 'screenshot', [file]); },
    // The widget's frame, or null when no such widget is shown.
    frame: async function (name) {
      const result = await E2E.call('WindowProbe', 'widgetFrame', [name]);
      return result.ok ? result.value : null;
    },
    click: function (x, y) { return E2E.callOk('WindowProbe', 'click', [Math.round(x), Math.round(y)]); },
    clickCenterOf: async function (name) {
      const frame = await probe.frame(name);
      E2E.expect(frame, name + ' is not shown');
      return probe.click(frame.x + frame.width / 2, frame.y + frame.height / 2);
    },
    resize: function (width, height) { return E2E.callOk('WindowProbe', 'resize', [width, height]); },
    webViewFrame: function () { return E2E.callOk('WindowProbe', 'webViewFrame', []); },
  };

  window.WindowProbe = probe;
})();
