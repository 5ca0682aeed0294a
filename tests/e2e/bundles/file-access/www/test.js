/*
 * A page loaded from files reads the files of its own bundle, and no other file of the
 * user: window.OUTSIDE (written by the test) names a file outside the application's folders.
 */
(function () {
  'use strict';

  const expect = E2E.expect;

  // The text of the file URL, or null when the page may not read it.
  function read(url) {
    return new Promise(function (resolve) {
      const request = new XMLHttpRequest();
      request.onload = function () { resolve(request.responseText); };
      request.onerror = function () { resolve(null); };
      try {
        request.open('GET', url);
        request.send();
      } catch (error) {
        resolve(null);
      }
    });
  }

  E2E.check('a file of the bundle is read', async function () {
    const text = await read('data.txt');
    expect(text !== null && text.trim() === 'beside the page', 'read ' + JSON.stringify(text));
  });

  E2E.check('a file outside the application folders is not read', async function () {
    const text = await read(window.OUTSIDE);
    expect(text === null || text.indexOf('secret') < 0, 'read ' + JSON.stringify(text));
  });

  E2E.check('an outside file in a frame shows nothing', async function () {
    const frame = document.createElement('iframe');
    frame.src = window.OUTSIDE;
    document.body.appendChild(frame);
    await E2E.delay(800);
    let text = '';
    try {
      text = frame.contentDocument && frame.contentDocument.body ? frame.contentDocument.body.textContent : '';
    } catch (error) {
      text = '';
    }
    expect(text.indexOf('secret') < 0, 'the frame shows ' + JSON.stringify(text));
  });

  E2E.run();
})();
