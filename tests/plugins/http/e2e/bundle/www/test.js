/*
 * The HTTP plugin from a real page, through http.js and the bridge, against the loopback
 * servers the test started. setup.js (written by the test) sets window.HTTP_E2E:
 *   http, https, selfSigned  base URLs of the servers
 *   refused                  a base URL on which nothing listens
 *   uploadFile               a file URL to upload
 *   downloadPath             where to save a download
 *   mode                     "checks" (default) or "bench"
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const expectJson = E2E.expectJson;
  const http = tessara.require('tessara/http');
  const config = window.HTTP_E2E;

  async function rejected(promise) {
    try {
      const value = await promise;
      throw new Error('expected a failure, got ' + JSON.stringify(value));
    } catch (e) {
      if (e instanceof Error) {
        throw e;
      }
      return e;
    }
  }

  function echoBody(response) {
    return atob(response.data.body);
  }

  E2E.check('get text with lower-case headers and the default user agent', async function () {
    const response = await http.send(config.http + '/text');
    expect(response.status === 200, 'status ' + response.status);
    expect(response.data === 'hello', 'data ' + response.data);
    expect(response.url === config.http + '/text', 'url ' + response.url);
    expect(response.headers['content-type'] === 'text/plain; charset=utf-8', 'headers ' + JSON.stringify(response.headers));
    const echo = await http.send(config.http + '/echo', { responseType: 'json' });
    const agent = echo.data.headers['user-agent'];
    expect(/^HttpE2E\/2\.5 \([^;]+; [^;]+; Scale\/\d\.\d\d\)$/.test(agent), 'user agent ' + agent);
    expect(/;q=1/.test(echo.data.headers['accept-language']), 'accept-language ' + echo.data.headers['accept-language']);
  });

  E2E.check('get with params and headers', async function () {
    http.setHeader('X-Everywhere', 'yes');
    const response = await http.send(config.http + '/echo', {
      params: { q: 'a b', list: [1, 2] }, headers: { 'X-Call': 'one' }, responseType: 'json' });
    expect(response.data.path === '/echo', 'path ' + response.data.path);
    expect(response.url.indexOf('list%5B%5D=1&list%5B%5D=2&q=a%20b') > 0, 'url ' + response.url);
    expect(response.data.headers['x-call'] === 'one', 'x-call');
    expect(response.data.headers['x-everywhere'] === 'yes', 'x-everywhere');
  });

  E2E.check('post with each serializer', async function () {
    const form = await http.send(config.http + '/echo', { method: 'post', data: { b: [1, 2], a: 'x' }, responseType: 'json' });
    expect(echoBody(form) === 'a=x&b%5B%5D=1&b%5B%5D=2', 'form ' + echoBody(form));
    const json = await http.send(config.http + '/echo', { method: 'put', serializer: 'json', data: { n: 1 }, responseType: 'json' });
    expect(echoBody(json) === '{"n":1}', 'json ' + echoBody(json));
    expect(json.data.headers['content-type'] === 'application/json', 'json type ' + json.data.headers['content-type']);
    const text = await http.send(config.http + '/echo', { method: 'patch', serializer: 'utf8', data: 'plain', responseType: 'json' });
    expect(echoBody(text) === 'plain', 'utf8 ' + echoBody(text));
    const raw = await http.send(config.http + '/echo', { method: 'post', serializer: 'raw', data: new Uint8Array([0, 1, 255]), responseType: 'json' });
    expect(raw.data.body === 'AAH/', 'raw ' + raw.data.body);
    expect(raw.data.headers['content-type'] === 'application/octet-stream', 'raw type');
  });

  E2E.check('multipart from FormData', async function () {
    const form = new FormData();
    form.append('field', 'value');
    form.append('file', new Blob(['file body'], { type: 'text/plain' }), 'note.txt');
    const response = await http.send(config.http + '/upload', { method: 'post', serializer: 'multipart', data: form, responseType: 'json' });
    const files = response.data.files;
    expect(files.length === 2, 'parts ' + JSON.stringify(files));
    const file = files.find(function (f) { return f.name === 'file'; });
    expect(file.filename === 'note.txt' && file.type === 'text/plain' && atob(file.content) === 'file body', JSON.stringify(file));
  });

  E2E.check('head has no data; binary responses', async function () {
    const head = await http.send(config.http + '/text', { method: 'head' });
    expect(head.status === 200 && head.data === undefined, JSON.stringify(head));
    const bytes = await http.send(config.http + '/bytes?hex=00ff10&type=application/octet-stream', { responseType: 'arraybuffer' });
    expectJson(Array.from(new Uint8Array(bytes.data)), [0, 255, 16], 'bytes');
  });

  E2E.check('errors: status, redirects, timeout, unsupported URL', async function () {
    const missing = await rejected(http.send(config.http + '/status/404'));
    expect(missing.status === 404 && missing.error === 'status 404 body', JSON.stringify(missing));
    const redirect = await rejected(http.send(config.http + '/redirect', { followRedirect: false }));
    expect(redirect.status === 302 && redirect.headers.location === '/text', JSON.stringify(redirect));
    const followed = await http.send(config.http + '/redirect');
    expect(followed.data === 'hello', 'followed ' + followed.data);
    // A redirect to a port nobody listens on: the refusal is the result, not the 302.
    const lost = await rejected(http.send(config.http + '/redirect-to?url=' + encodeURIComponent(config.refused + '/')));
    expect(lost.status === -1 && lost.url === undefined && lost.headers === undefined, 'redirect to a refused port ' + JSON.stringify(lost));
    const slow = await rejected(http.send(config.http + '/slow?ms=3000', { timeout: 0.5 }));
    expect(slow.status === -4, JSON.stringify(slow));
    const ftp = await rejected(http.send('ftp://127.0.0.1/'));
    expect(ftp.status === -5, JSON.stringify(ftp));
  });

  E2E.check('abort a running request', async function () {
    const request = http.send(config.http + '/slow?ms=5000');
    await E2E.delay(200);
    const answer = await http.abort(request.requestId);
    expectJson(answer, { aborted: true }, 'abort');
    const aborted = await rejected(request);
    expect(aborted.status === -8 && aborted.error === 'Request was aborted', JSON.stringify(aborted));
    expectJson(await http.abort(123456), { aborted: false }, 'abort of an unknown id');
  });

  E2E.check('https trust modes', async function () {
    const trusted = await http.send(config.https + '/text');
    expect(trusted.data === 'hello', 'trusted ' + trusted.data);
    const refused = await rejected(http.send(config.selfSigned + '/text'));
    expect(refused.status === -2, JSON.stringify(refused));
    await http.setServerTrustMode('nocheck');
    const accepted = await http.send(config.selfSigned + '/text');
    expect(accepted.data === 'hello', 'nocheck ' + accepted.data);
    await http.setServerTrustMode('default');
    const again = await rejected(http.send(config.selfSigned + '/text'));
    expect(again.status === -2, 'default again ' + JSON.stringify(again));
  });

  E2E.check('upload and download files', async function () {
    const upload = await http.send(config.http + '/upload', { method: 'upload', filePath: config.uploadFile, name: 'doc', responseType: 'json' });
    const file = upload.data.files[0];
    expect(file.name === 'doc' && file.filename === 'upload.txt' && atob(file.content) === 'uploaded from disk', JSON.stringify(file));
    const download = await http.send(config.http + '/download?size=100000', { method: 'download', filePath: config.downloadPath });
    expect(download.status === 200 && download.headers['content-length'] === '100000', JSON.stringify(download));
  });

  E2E.check('200 concurrent requests all answered', async function () {
    const requests = [];
    for (let i = 0; i < 200; i++) {
      requests.push(http.send(config.load + '/item/' + i).then(function (response) { return response.data; }));
    }
    const answers = await Promise.all(requests);
    for (let i = 0; i < 200; i++) {
      expect(answers[i] === '/item/' + i, 'answer ' + i + ' is ' + answers[i]);
    }
  });

  if (config.mode === 'bench') {
    (async function () {
      await E2E.deviceReady;
      const count = config.benchCount || 1000;
      const blocks = 10;
      // The yardstick: the bridge alone, one round trip per call with an empty answer.
      async function roundTrips(n) {
        for (let i = 0; i < n; i++) {
          await http.abort(-1);
        }
      }
      async function gets(n) {
        for (let i = 0; i < n; i++) {
          await http.send(config.http + '/small');
        }
      }
      await roundTrips(20);
      await gets(20);
      // Blocks of each in turn, the order swapped every block, so a change in the
      // machine's speed during the run weighs on both alike.
      const spent = { bridge: 0, gets: 0 };
      const kinds = { bridge: roundTrips, gets: gets };
      for (let block = 0; block < blocks; block++) {
        const order = block % 2 === 0 ? ['bridge', 'gets'] : ['gets', 'bridge'];
        const n = Math.floor(count / blocks) + (block < count % blocks ? 1 : 0);
        for (const kind of order) {
          const start = performance.now();
          await kinds[kind](n);
          spent[kind] += performance.now() - start;
        }
      }
      console.log('BENCH bridge ' + count + ' ' + spent.bridge.toFixed(3));
      console.log('BENCH gets ' + count + ' ' + spent.gets.toFixed(3));
      E2E.finish();
    })();
  } else {
    E2E.run({ timeoutMs: 30000 });
  }
})();
