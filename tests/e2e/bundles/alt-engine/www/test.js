/*
 * The alternate engine end to end, bundle side: the page runs at lumen://localhost and
 * fetches from its own origin; on the first launch it switches to the snapshot whose path
 * the test wrote into snapshot-path.txt.
 */
(function () {
  'use strict';

  const expect = E2E.expect;

  async function get(path, headers) {
    const response = await fetch(path, { headers: headers || {} });
    return {
      status: response.status,
      type: response.headers.get('Content-Type'),
      cacheControl: response.headers.get('Cache-Control'),
      contentRange: response.headers.get('Content-Range'),
      body: new Uint8Array(await response.arrayBuffer()),
    };
  }

  function text(bytes) {
    return new TextDecoder().decode(bytes);
  }

  function events(element, name, timeoutMs) {
    return new Promise(function (resolve, reject) {
      const timer = setTimeout(function () { reject(new Error('no ' + name + ' event; error ' +
        (element.error ? element.error.code + ' ' + element.error.message : 'none'))); }, timeoutMs);
      element.addEventListener(name, function () { clearTimeout(timer); resolve(); }, { once: true });
    });
  }

  E2E.check('the page runs at the lumen origin', function () {
    expect(location.protocol === 'lumen:' && location.host === 'localhost', 'the page is at ' + location.href);
    expect(window.WEBVIEW_SERVER_URL === 'lumen://localhost', 'WEBVIEW_SERVER_URL is ' + window.WEBVIEW_SERVER_URL);
    expect(window.isSecureContext === true, 'the page is not a secure context');
  });

  E2E.check('paths without an extension answer index.html', async function () {
    const start = await get('/index.html');
    for (const path of ['/', '/deep/route', '/docs/']) {
      const answer = await get(path);
      expect(answer.status === 200 && answer.type === 'text/html', path + ' answered ' + answer.status + ' ' + answer.type);
      expect(answer.cacheControl === 'no-cache', path + ' has Cache-Control ' + answer.cacheControl);
      expect(text(answer.body) === text(start.body), path + ' is not index.html');
    }
  });

  E2E.check('a missing file is 404 with the content type of its extension', async function () {
    for (const [path, type] of [['/missing.css', 'text/css'], ['/none/missing.png', 'image/png']]) {
      const answer = await get(path);
      expect(answer.status === 404 && answer.type === type, path + ' answered ' + answer.status + ' ' + answer.type);
      expect(answer.body.length === 0, path + ' has a body');
    }
  });

  E2E.check('/_app_file_ serves native files', async function () {
    const content = 'native ' + Date.now();
    const path = await E2E.callOk('Echo', 'writeTemporaryFile', ['alt-file.txt', content]);
    const answer = await get('/_app_file_' + path);
    expect(answer.status === 200 && text(answer.body) === content, 'the file answered ' + answer.status);
  });

  E2E.check('XHR to the own origin and local storage work', async function () {
    const body = await new Promise(function (resolve, reject) {
      const request = new XMLHttpRequest();
      request.open('GET', '/version.txt');
      request.onload = function () { resolve(request.status + ' ' + request.responseText); };
      request.onerror = function () { reject(new Error('the request failed')); };
      request.send();
    });
    expect(body === '200 bundle', 'XHR answered ' + body);
    localStorage.setItem('alt-probe', 'kept');
    expect(localStorage.getItem('alt-probe') === 'kept', 'local storage lost its value');
  });

  E2E.check('byte ranges are answered with 206, whole files without', async function () {
    const part = await get('/media/tone.wav', { Range: 'bytes=0-3' });
    expect(part.status === 206 && text(part.body) === 'RIFF', 'the range answered ' + part.status + ' ' + text(part.body));
    expect(/^bytes 0-3\/\d+$/.test(part.contentRange || ''), 'Content-Range is ' + part.contentRange);
    const whole = await get('/media/tone.wav');
    expect(whole.status === 200 && whole.body.length > 40000, 'the whole file has ' + whole.body.length + ' bytes');
  });

  // WebKitGTK's media player only reads http(s), blob and file sources itself, so audio
  // from the page scheme is fetched and played from a blob.
  E2E.check('audio fetched from the page scheme loads, seeks and plays', async function () {
    const answer = await get('/media/tone.wav');
    expect(answer.status === 200, 'the audio answered ' + answer.status);
    const audio = document.createElement('audio');
    audio.muted = true;
    audio.preload = 'auto';
    document.body.appendChild(audio);
    const loaded = events(audio, 'loadedmetadata', 8000);
    audio.src = URL.createObjectURL(new Blob([answer.body], { type: answer.type }));
    await loaded;
    expect(Math.abs(audio.duration - 1) < 0.05, 'the duration is ' + audio.duration);
    const seeked = events(audio, 'seeked', 8000);
    audio.currentTime = 0.5;
    await seeked;
    expect(Math.abs(audio.currentTime - 0.5) < 0.05, 'the position after seeking is ' + audio.currentTime);
    const ended = events(audio, 'ended', 8000);
    await audio.play();
    await ended;
  });

  E2E.check('the served folder', async function () {
    const base = await E2E.callOk('LumenWebView', 'getServerBasePath', []);
    E2E.step('bundle base=' + base);
  });

  (async function () {
    const firstLaunch = localStorage.getItem('alt-phase') === null;
    await E2E.run({ finish: !firstLaunch, timeoutMs: 15000 });
    if (firstLaunch) {
      localStorage.setItem('alt-phase', 'switched');
      const snapshot = text((await get('/snapshot-path.txt')).body);
      E2E.step('switching to ' + snapshot);
      // No result comes back: the page is replaced by the snapshot's.
      tessara.exec(null, null, 'LumenWebView', 'setServerBasePath', [snapshot]);
    }
  })();
})();
