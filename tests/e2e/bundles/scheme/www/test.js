/*
 * The application scheme handler, end to end: this page is served from app://localhost and
 * fetches from the same origin.
 */
(function () {
  'use strict';

  const expect = E2E.expect;

  async function get(path) {
    const response = await fetch(path);
    return {
      status: response.status,
      type: response.headers.get('Content-Type'),
      cacheControl: response.headers.get('Cache-Control'),
      body: new Uint8Array(await response.arrayBuffer()),
    };
  }

  function text(bytes) {
    return new TextDecoder().decode(bytes);
  }

  E2E.check('the start page is served from the app scheme', function () {
    expect(location.href === 'app://localhost/index.html', 'the page is at ' + location.href);
    expect(window.TSR_ASSETS_URL === 'app://localhost', 'TSR_ASSETS_URL is ' + window.TSR_ASSETS_URL);
  });

  E2E.check('paths without an extension answer the start page', async function () {
    const start = await get('/index.html');
    expect(start.status === 200 && text(start.body).indexOf('The application scheme serving this page.') >= 0,
      'the start page itself is ' + start.status + ' ' + text(start.body));
    for (const path of ['/', '/deep/route', '/settings', '/a.b/c']) {
      const answer = await get(path);
      expect(answer.status === 200, path + ' answered ' + answer.status);
      expect(answer.type === 'text/html', path + ' has the type ' + answer.type);
      expect(answer.cacheControl === 'no-cache', path + ' has Cache-Control ' + answer.cacheControl);
      expect(text(answer.body) === text(start.body), path + ' is not the start page: ' + text(answer.body));
    }
  });

  E2E.check('existing files carry their type and no-cache', async function () {
    const css = await get('/css/app.css');
    expect(css.status === 200, 'the style sheet answered ' + css.status);
    expect(css.type === 'text/css', 'the style sheet has the type ' + css.type);
    expect(css.cacheControl === 'no-cache', 'the style sheet has Cache-Control ' + css.cacheControl);
    expect(text(css.body) === 'body { color: #123456; }\n', 'the style sheet is ' + text(css.body));
    expect(getComputedStyle(document.body).color === 'rgb(18, 52, 86)',
      'the linked style sheet did not apply: ' + getComputedStyle(document.body).color);
  });

  E2E.check('a missing file is 404 with its extension\'s content type', async function () {
    const cases = [['/missing.css', 'text/css'], ['/nested/missing.png', 'image/png'],
      ['/missing.unknownextension', 'application/octet-stream']];
    for (const [path, type] of cases) {
      const answer = await get(path);
      expect(answer.status === 404, path + ' answered ' + answer.status);
      expect(answer.type === type, path + ' has the type ' + answer.type + ', expected ' + type);
      expect(answer.cacheControl === 'no-cache', path + ' has Cache-Control ' + answer.cacheControl);
      expect(answer.body.length === 0, path + ' has a body of ' + answer.body.length + ' bytes');
    }
  });

  E2E.check('/_app_file_ serves absolute paths', async function () {
    const content = 'written by the plugin at ' + Date.now();
    const path = await E2E.callOk('Echo', 'writeTemporaryFile', ['app-file.txt', content]);
    expect(path.charAt(0) === '/', 'the plugin wrote ' + path);
    const answer = await get('/_app_file_' + path);
    expect(answer.status === 200, 'the file answered ' + answer.status);
    expect(answer.type === 'text/plain', 'the file has the type ' + answer.type);
    expect(text(answer.body) === content, 'the file is ' + text(answer.body));
    const missing = await get('/_app_file_' + path + '.gone');
    expect(missing.status === 404, 'a missing absolute file answered ' + missing.status);
  });

  // The test made an empty folder "sub" and a link "shared" to a folder of the bundle
  // beside the web folder.
  E2E.check('no spelling of ".." climbs out of the web folder; its own links are followed', async function () {
    for (const path of ['/sub/..%2F..%2FInfo.plist', '/sub/%2E%2E%2F%2E%2E%2Fconfig.xml', '/sub/%2e%2e/%2e%2e/Info.plist',
      '/sub/..%2F..%2Fshared/module.js']) {
      const answer = await get(path);
      expect(answer.status === 404 && answer.body.length === 0, path + ' answered ' + answer.status + ' with ' +
        answer.body.length + ' bytes');
    }
    const shared = await get('/shared/module.js');
    expect(shared.status === 200 && text(shared.body) === '// shared', 'the linked module answered ' + shared.status);
  });

  E2E.check('an upper-case media extension is answered as media, whole', async function () {
    const answer = await get('/media/clip.MP4');
    expect(answer.body.length === 42, 'the clip has ' + answer.body.length + ' bytes');
    expect(text(answer.body) === 'not really a movie, but 42 bytes of media.', 'the clip is ' + text(answer.body));
    expect(answer.cacheControl === null, 'the media answer has Cache-Control ' + answer.cacheControl);
  });

  E2E.run();
})();
