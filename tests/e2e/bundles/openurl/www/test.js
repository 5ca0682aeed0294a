/*
 * URLs opened in the application reaching the page's handleOpenURL. The program is started
 * with two URLs, which both arrive before the first page has loaded; a third comes from a
 * second launch of the program once this page asks for it.
 */
(function () {
  'use strict';

  const received = [];
  let deviceReadyFired = false;
  document.addEventListener('deviceready', function () { deviceReadyFired = true; });
  window.handleOpenURL = function (url) {
    received.push({ url: url, afterDeviceReady: deviceReadyFired });
  };

  E2E.check('of two URLs opened before the first load only the latest arrives, after deviceready', async function () {
    await E2E.waitFor(function () { return received.length >= 1; }, 'a URL');
    await E2E.delay(1000);
    E2E.expectJson(received, [{ url: 'tsre2e://second/2', afterDeviceReady: true }], 'the URLs');
  });

  E2E.check('a URL opened by a second launch arrives at once, exactly as given', async function () {
    E2E.step('ready for a URL');
    await E2E.waitFor(function () { return received.length >= 2; }, 'the second launch\'s URL', 15000);
    await E2E.delay(300);
    E2E.expectJson(received.slice(1), [{ url: 'tsre2e://third/path?x=1&y=two#frag', afterDeviceReady: true }],
      'the URLs');
  });

  E2E.run({ timeoutMs: 20000 });
})();
