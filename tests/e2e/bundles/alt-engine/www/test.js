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

  // The first of the named events, or a failure naming the media error after a timeout.
  function firstEvent(element, names, timeoutMs) {
    return new Promise(function (resolve, reject) {
      const timer = setTimeout(function () {
        reject(new Error('none of ' + names.join(', ') + ' within ' + timeoutMs + ' ms; error ' +
          (element.error ? element.error.code + ' ' + element.error.message : 'none')));
      }, timeoutMs);
      for (const name of names) {
        element.addEventListener(name, function () { clearTimeout(timer); resolve(name); }, { once: true });
      }
    });
  }

  // Waits for the media's metadata; the test files all last one second.
  async function metadata(element) {
    if (element.readyState < 1) {
      const event = await firstEvent(element, ['loadedmetadata', 'error'], 8000);
      expect(event === 'loadedmetadata', 'the media failed: error ' + (element.error && element.error.code));
    }
    expect(Math.abs(element.duration - 1) < 0.1, 'the duration is ' + element.duration);
  }

  async function seekAndPlayToEnd(element, position) {
    const seeked = events(element, 'seeked', 8000);
    element.currentTime = position;
    await seeked;
    expect(Math.abs(element.currentTime - position) < 0.05, 'the position after seeking is ' + element.currentTime);
    // Played to the end: the 'ended' event, or the position reaching the end (on a busy
    // virtual display a video's 'ended' event has been seen to stay away once in a few runs).
    const ended = new Promise(function (resolve, reject) {
      const timer = setTimeout(function () {
        reject(new Error('no ended event; position ' + element.currentTime + ' of ' + element.duration + '; error ' +
          (element.error ? element.error.code + ' ' + element.error.message : 'none')));
      }, 8000);
      function done() { clearTimeout(timer); resolve(); }
      element.addEventListener('ended', done, { once: true });
      element.addEventListener('timeupdate', function () {
        if (element.duration > 0 && element.currentTime >= element.duration - 0.1) {
          done();
        }
      });
    });
    await element.play();
    await ended;
  }

  function newAudio() {
    const audio = document.createElement('audio');
    audio.muted = true;
    audio.preload = 'auto';
    document.body.appendChild(audio);
    return audio;
  }

  E2E.check('audio written in HTML plays from the page scheme after a seek', async function () {
    const audio = document.getElementById('parsed-audio');
    await metadata(audio);
    expect(audio.getAttribute('src') === 'media/tone.wav', 'getAttribute reads ' + audio.getAttribute('src'));
    expect(audio.src === 'lumen://localhost/media/tone.wav', 'src reads ' + audio.src);
    expect(audio.currentSrc === 'lumen://localhost/media/tone.wav', 'currentSrc reads ' + audio.currentSrc);
    await seekAndPlayToEnd(audio, 0.5);
  });

  E2E.check('audio sources set by script play from the page scheme', async function () {
    const ways = [
      ['a relative src property', '/media/tone.wav', function (audio) { audio.src = '/media/tone.wav'; }],
      ['an absolute src property with a query', 'lumen://localhost/media/tone.wav?v=2',
        function (audio) { audio.src = 'lumen://localhost/media/tone.wav?v=2'; }],
      ['setAttribute', 'media/tone.wav', function (audio) { audio.setAttribute('src', 'media/tone.wav'); }],
      ['a source child', null, function (audio) {
        const source = document.createElement('source');
        source.src = '/media/tone.wav';
        source.type = 'audio/wav';
        audio.appendChild(source);
        expect(source.src === 'lumen://localhost/media/tone.wav', 'the source reads ' + source.src);
      }],
      ['inner HTML', null, function (audio) { audio.innerHTML = '<source src="media/tone.wav">'; }],
    ];
    for (const [way, written, set] of ways) {
      const audio = newAudio();
      set(audio);
      try {
        await metadata(audio);
      } catch (e) {
        throw new Error(way + ': ' + e.message);
      }
      if (written !== null) {
        expect(audio.getAttribute('src') === written, way + ': getAttribute reads ' + audio.getAttribute('src'));
      }
      expect(audio.currentSrc.indexOf('lumen://localhost/media/tone.wav') === 0, way + ': currentSrc reads ' + audio.currentSrc);
      await seekAndPlayToEnd(audio, 0.8);
      audio.remove();
    }
    const constructed = new Audio('/media/tone.wav');
    constructed.muted = true;
    expect(constructed instanceof Audio && constructed instanceof HTMLAudioElement, 'new Audio() is no audio element');
    await metadata(constructed);
    expect(constructed.src === 'lumen://localhost/media/tone.wav', 'new Audio() reads ' + constructed.src);
  });

  E2E.check('audio in a frame of the page origin plays from the page scheme', async function () {
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const inner = frame.contentDocument;
    expect(frame.contentWindow.origin === 'lumen://localhost', 'the frame is at ' + frame.contentWindow.origin);
    const audio = inner.createElement('audio');
    audio.muted = true;
    inner.body.appendChild(audio);
    audio.src = '/media/tone.wav';
    try {
      await metadata(audio);
    } finally {
      frame.remove();
    }
  });

  E2E.check('a missing media file gives an error event', async function () {
    for (const path of ['/media/missing.wav', '/media/%2e%2e%2f%2e%2e%2fversion.txt']) {
      const audio = newAudio();
      audio.src = path;
      const event = await firstEvent(audio, ['error', 'loadedmetadata'], 8000);
      expect(event === 'error' && audio.error !== null, path + ' gave ' + event);
      audio.remove();
    }
  });

  // The test driver writes the video when it has the tools for it.
  E2E.check('video from the page scheme plays after a seek', async function () {
    if ((await get('/media/clip.webm')).status !== 200) {
      E2E.step('no video to play');
      return;
    }
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    document.body.appendChild(video);
    video.src = 'media/clip.webm';
    await metadata(video);
    expect(video.videoWidth === 64 && video.videoHeight === 48, 'the video is ' + video.videoWidth + 'x' + video.videoHeight);
    expect(video.currentSrc === 'lumen://localhost/media/clip.webm', 'currentSrc reads ' + video.currentSrc);
    await seekAndPlayToEnd(video, 0.5);
    video.remove();
    E2E.step('video played');
  });

  E2E.check('sources on other origins are left alone', async function () {
    const audio = newAudio();
    const blob = URL.createObjectURL(new Blob([(await get('/media/tone.wav')).body], { type: 'audio/wav' }));
    audio.src = blob;
    expect(audio.getAttribute('src') === blob && audio.src === blob, 'the blob source reads ' + audio.src);
    await metadata(audio);
    audio.remove();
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
