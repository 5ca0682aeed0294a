/*
 * The file plugin end to end: every check goes through tessara/file, the real bridge, the
 * plugin's background queue and the callback scripts native code evaluates in this page;
 * images and fetches go through the "tsrfile" scheme of the web view.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const file = tessara.require('tessara/file');
  // A 3 x 2 red PNG.
  const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGP4z8AAQQxwFgBB0gX7h/C5SAAAAABJRU5ErkJggg==';
  const MB = 1024 * 1024;

  function bytesOf(base64) {
    return Uint8Array.from(atob(base64), function (c) { return c.charCodeAt(0); });
  }

  async function expectCode(promise, code, what) {
    try {
      await promise;
    } catch (e) {
      expect(e.code === code, what + ' failed with ' + e.code + ' (' + e.message + '), expected ' + code);
      return;
    }
    throw new Error(what + ' succeeded, expected error ' + code);
  }

  function loadImage(src) {
    return new Promise(function (resolve) {
      const image = new Image();
      image.onload = function () { resolve({ loaded: true, image: image }); };
      image.onerror = function () { resolve({ loaded: false, image: image }); };
      image.src = src;
      document.getElementById('images').appendChild(image);
    });
  }

  E2E.check('file systems', async function () {
    const persistent = await file.requestFileSystem(file.PERSISTENT, 0);
    expect(persistent.name === 'persistent', 'type 1 is ' + persistent.name);
    expect(persistent.root.fullPath === '/' && persistent.root.isDirectory, 'root entry ' + JSON.stringify(persistent.root));
    const all = await file.requestAllFileSystems();
    expect(all.map(function (e) { return e.filesystemName; }).join(',')
      === 'temporary,persistent,assets-library,library,library-nosync,documents,documents-nosync,cache,bundle,root',
      'registry order ' + JSON.stringify(all));
    await expectCode(file.requestFileSystem(-1, 0), file.NOT_FOUND_ERR, 'type -1');
    const paths = await file.requestAllPaths();
    expect(paths.dataDirectory.startsWith('file:///') && paths.dataDirectory.endsWith('/Library/NoCloud/'),
      'dataDirectory ' + paths.dataDirectory);
  });

  E2E.check('text round trip with positions and truncation', async function () {
    const root = (await file.requestFileSystem(file.PERSISTENT, 0)).root;
    const entry = await file.getFile(root, 'notes.txt', { create: true });
    expect(entry.isFile && entry.fullPath === '/notes.txt', 'entry ' + JSON.stringify(entry));
    expect(await file.write(entry, 'h\u00e9llo w\u00f6rld') === 13, 'written length');
    expect(await file.readAsText(entry) === 'h\u00e9llo w\u00f6rld', 'text read back');
    expect(await file.readAsText(entry, { start: 1, end: 3 }) === '\u00e9', 'slice');
    expect(await file.write(entry, 'XY', 3) === 2, 'write at 3');
    expect(await file.readAsText(entry) === 'h\u00e9XY', 'after write at 3');
    expect(await file.truncate(entry, 1) === 1, 'truncate');
    expect(await file.readAsText(entry) === 'h', 'after truncate');
    const meta = await file.getMetadata(entry);
    expect(meta.size === 1 && meta.type === 'text/plain' && meta.name === 'notes.txt', 'metadata ' + JSON.stringify(meta));
    expect(await file.readAsBinaryString(entry) === 'h', 'binary string');
    expect(await file.readAsDataURL(entry) === 'data:text/plain;base64,aA==', 'data URL');
    const path = await file.localPath(entry);
    expect(path.endsWith('/Library/files/notes.txt'), 'native path ' + path);
    expect(await file.testFileExists(path), 'exists natively');
  });

  E2E.check('directories, copies, moves and removal', async function () {
    const root = (await file.requestFileSystem(file.PERSISTENT, 0)).root;
    const dir = await file.getDirectory(root, 'album', { create: true });
    await file.write(file.url('persistent', '/album/a.bin'), new Uint8Array([1, 2, 3]));
    const copy = await file.copyTo(file.url('persistent', '/album/a.bin'), file.url('temporary', '/'), 'b.bin');
    expect(copy.filesystemName === 'temporary' && copy.fullPath === '/b.bin', 'copy entry ' + JSON.stringify(copy));
    const bytes = new Uint8Array(await file.readAsArrayBuffer(copy));
    expect(bytes.join(',') === '1,2,3', 'copied bytes ' + bytes.join(','));
    await file.moveTo(copy, dir, 'moved.bin');
    const names = (await file.readEntries(dir)).map(function (e) { return e.name; }).sort();
    expect(names.join(',') === 'a.bin,moved.bin', 'entries ' + names.join(','));
    await expectCode(file.moveTo(file.url('persistent', '/album/a.bin'), dir, 'bad:name'), file.ENCODING_ERR, 'name with ":"');
    await expectCode(file.copyTo(file.url('persistent', '/album/a.bin'), dir, 'moved.bin'), file.PATH_EXISTS_ERR, 'copy onto a file');
    await expectCode(file.remove(dir), file.INVALID_MODIFICATION_ERR, 'remove a full directory');
    await expectCode(file.remove(file.url('persistent', '/')), file.NO_MODIFICATION_ALLOWED_ERR, 'remove the root');
    await file.removeRecursively(dir);
    await expectCode(file.resolve(file.url('persistent', '/album')), file.NOT_FOUND_ERR, 'resolve removed');
  });

  E2E.check('paths cannot climb above their root', async function () {
    for (const url of ['tsrfile://localhost/persistent/../x', 'tsrfile://localhost/persistent/%2E%2E/%2E%2E/x',
      'tsrfile://localhost/temporary/a/%2e%2e/%2e%2e/%2e%2e/etc/passwd']) {
      await expectCode(file.readAsText(url), file.ENCODING_ERR, 'read ' + url);
      await expectCode(file.write(url, 'no'), file.ENCODING_ERR, 'write ' + url);
    }
    const root = (await file.requestFileSystem(file.PERSISTENT, 0)).root;
    await expectCode(file.getFile(root, '../../escape.txt', { create: true }), file.ENCODING_ERR, 'getFile climbing');
    await expectCode(file.readAsText('tsrfile://localhost/nosuch/a.txt'), file.NOT_FOUND_ERR, 'unregistered file system');
    const shown = await loadImage('tsrfile://localhost/persistent/%2E%2E/%2E%2E/Library/files/notes.txt');
    expect(!shown.loaded, 'a climbing URL loaded in the web view');
  });

  E2E.check('an image shown from a tsrfile URL', async function () {
    const root = (await file.requestFileSystem(file.PERSISTENT, 0)).root;
    await file.getDirectory(root, 'pictures', { create: true });
    await file.write(file.url('persistent', '/pictures/red dot.png'), bytesOf(PNG));
    const shown = await loadImage(file.url('persistent', '/pictures/red dot.png'));
    expect(shown.loaded, 'the image did not load');
    expect(shown.image.naturalWidth === 3 && shown.image.naturalHeight === 2,
      'image size ' + shown.image.naturalWidth + 'x' + shown.image.naturalHeight);
    // Replaced on disk, the same URL shows the new file: nothing is cached.
    await file.write(file.url('persistent', '/pictures/red dot.png'), 'not a picture any more');
    const replaced = await loadImage(file.url('persistent', '/pictures/red dot.png') + '?again');
    expect(!replaced.loaded, 'the replaced file still showed as a picture');
    const missing = await loadImage(file.url('persistent', '/pictures/none.png'));
    expect(!missing.loaded, 'a missing image loaded');
    const unknown = await loadImage('tsrfile://localhost/nosuch/red.png');
    expect(!unknown.loaded, 'an image of an unregistered file system loaded');
  });

  E2E.check('background results arrive on their own callbacks while others run', async function () {
    const count = 30;
    const writes = [];
    for (let i = 0; i < count; ++i) {
      writes.push(file.write(file.url('temporary', '/many/f' + i + '.txt'), 'x'.repeat(1000 + i)));
    }
    await expectCode(file.write(file.url('temporary', '/missing/dir/f.txt'), 'x'), file.INVALID_MODIFICATION_ERR,
      'a write without its directory');
    // The directory does not exist yet: make it while the writes are under way, then write again.
    const temporary = (await file.requestFileSystem(file.TEMPORARY, 0)).root;
    await file.getDirectory(temporary, 'many', { create: true });
    const again = [];
    const reads = [];
    for (let i = 0; i < count; ++i) {
      again.push(file.write(file.url('temporary', '/many/f' + i + '.txt'), 'x'.repeat(1000 + i)));
    }
    const sizes = await Promise.all(again);
    for (let i = 0; i < count; ++i) {
      expect(sizes[i] === 1000 + i, 'write ' + i + ' answered ' + sizes[i]);
      reads.push(file.readAsText(file.url('temporary', '/many/f' + i + '.txt')));
      reads.push(file.getMetadata(file.url('temporary', '/many/f' + i + '.txt')));
    }
    const answers = await Promise.all(reads);
    for (let i = 0; i < count; ++i) {
      expect(answers[2 * i].length === 1000 + i, 'read ' + i + ' has ' + answers[2 * i].length + ' characters');
      expect(answers[2 * i + 1].size === 1000 + i, 'metadata ' + i + ' says ' + answers[2 * i + 1].size);
    }
    await Promise.allSettled(writes);
  });

  function pattern(size) {
    const payload = new Uint8Array(size);
    for (let i = 0; i < size; i += 4096) {
      payload[i] = (i >> 12) & 255;
    }
    return payload;
  }

  function expectPattern(bytes, size) {
    expect(bytes.length === size, 'read ' + bytes.length + ' bytes');
    for (let i = 0; i < size; i += 4096) {
      if (bytes[i] !== ((i >> 12) & 255)) {
        throw new Error('byte ' + i + ' differs');
      }
    }
  }

  // Runs the body and answers how much it raised this process's resident peak.
  async function peakGrowth(body) {
    const before = await E2E.callOk('MemoryProbe', 'reset', []);
    const result = await body();
    const after = await E2E.callOk('MemoryProbe', 'peak', []);
    return { growth: after.peak - before, result: result };
  }

  // Records what the bridge posts and what native code calls back with while body runs.
  async function watchBridge(body) {
    const handler = window.webkit.messageHandlers.tessara;
    const exec = tessara.require('tessara/exec');
    const originalPost = handler.postMessage;
    const originalCallback = exec.nativeCallback;
    const seen = { posted: [], results: [] };
    handler.postMessage = function (message) {
      seen.posted.push(message);
      return originalPost.call(handler, message);
    };
    exec.nativeCallback = function (callbackId, status, message, keepCallback) {
      seen.results.push(message);
      return originalCallback.apply(exec, arguments);
    };
    try {
      await body();
    } finally {
      handler.postMessage = originalPost;
      exec.nativeCallback = originalCallback;
    }
    return seen;
  }

  function transferIdsIn(posted) {
    const ids = [];
    for (const message of posted) {
      const text = typeof message === 'string' ? message : JSON.stringify(message);
      const pattern = /"transfer":"([0-9a-f]+)"/g;
      let match;
      while ((match = pattern.exec(text)) !== null) {
        ids.push(match[1]);
      }
    }
    return ids;
  }

  // Large buffers leave the page beside the messages and come back the same way; the page
  // and the plugin see the same bytes as on the message path.
  let sentTransfer = null;
  E2E.check('byte path: large buffers cross as memory files, small ones as Base64', async function () {
    expect(!('__tessaraBytes' in window), 'the byte path offer is still on the window after the bridge claimed it');
    const url = file.url('temporary', '/bytes.bin');
    const size = 3 * MB + 5;
    // The channel's token comes shortly after the page loaded.
    let seen = null;
    for (let attempt = 0; attempt < 100; ++attempt) {
      seen = await watchBridge(function () { return file.write(url, pattern(size)); });
      if (transferIdsIn(seen.posted).length > 0) {
        break;
      }
      await E2E.delay(20);
    }
    const ids = transferIdsIn(seen.posted);
    expect(ids.length === 1, 'a large write posted ' + ids.length + ' byte path references');
    expect(seen.posted.every(function (m) { return typeof m === 'string' && m.indexOf('"data":') < 0; }),
      'a large write still carried Base64');
    sentTransfer = ids[0];

    let back = null;
    const reading = await watchBridge(async function () { back = await file.readAsArrayBuffer(url); });
    expect(reading.results.some(function (m) { return m && typeof m.transfer === 'string' && m.data === undefined; }),
      'the large result did not come on the byte path: ' + JSON.stringify(reading.results).slice(0, 200));
    expectPattern(new Uint8Array(back), size);

    // Below the threshold both ways stay Base64 inside the messages.
    const small = await watchBridge(async function () {
      await file.write(url, new Uint8Array([1, 2, 3]));
      back = await file.readAsArrayBuffer(url);
    });
    expect(transferIdsIn(small.posted).length === 0, 'a small write took the byte path');
    expect(small.results.some(function (m) { return m && typeof m.data === 'string'; }), 'a small read did not come as Base64');
    expect(new Uint8Array(back).join() === '1,2,3', 'small read ' + new Uint8Array(back).join());
    await file.remove(url);
  });

  E2E.check('byte path: a made-up or used transfer id is refused and nothing is written', async function () {
    const url = file.url('temporary', '/forged.bin');
    await file.write(url, 'kept');
    const refused = [
      ['a made-up id', '0123456789abcdef0123456789abcdef'],
      ['an id the page already used', sentTransfer],
      ['an id of the wrong shape', '../../etc/passwd'],
    ];
    for (const [what, id] of refused) {
      const result = await E2E.call('File', 'write', [url, { TSRType: 'ArrayBuffer', transfer: id }, 0]);
      expect(!result.ok && result.value === 'The bytes of an argument did not arrive',
        what + ' answered ' + JSON.stringify(result));
    }
    expect(await file.readAsText(url) === 'kept', 'the file changed');
    await file.remove(url);
  });

  E2E.check('byte path: subframes are not offered the channel', async function () {
    const answers = [];
    function onMessage(event) {
      if (event.data && event.data.frameReport) {
        answers.push(event.data.frameReport);
      }
    }
    window.addEventListener('message', onMessage);
    try {
      const frame = document.createElement('iframe');
      frame.src = 'frame.html';
      document.body.appendChild(frame);
      try {
        await E2E.waitFor(function () { return answers.length === 1; }, 'the frame to report');
      } catch (e) {
        throw new Error(e.message + ' (reported: ' + answers.join(',') + ')');
      }
    } finally {
      window.removeEventListener('message', onMessage);
    }
    expect(answers[0] === 'frame undefined', 'the frame saw ' + answers[0]);
  });

  E2E.check('64 MB written and read with native peak memory under four times the payload', async function () {
    const size = 64 * MB;
    const url = file.url('temporary', '/big.bin');
    const write = await peakGrowth(function () { return file.write(url, pattern(size)); });
    console.log('MEMORY tessara/file write 64 MB: native peak growth ' + Math.round(write.growth / MB) + ' MB');
    expect(write.result === size, 'write answered ' + write.result);
    const read = await peakGrowth(function () { return file.readAsArrayBuffer(url); });
    console.log('MEMORY tessara/file readAsArrayBuffer 64 MB: native peak growth ' + Math.round(read.growth / MB) + ' MB');
    expectPattern(new Uint8Array(read.result), size);
    expect(write.growth < 4 * size, 'writing grew the native peak by ' + Math.round(write.growth / MB) + ' MB');
    expect(read.growth < 4 * size, 'reading grew the native peak by ' + Math.round(read.growth / MB) + ' MB');
    await file.remove(url);
  });

  // The same payload as one bridge call each way. A read stays under four times the payload.
  // A single 64 MB write is logged for the record only: the web view itself holds such a
  // message about three times over (as Base64) before native code sees it, and native code
  // adds only the decoded bytes.
  E2E.check('64 MB as single bridge calls', async function () {
    const size = 64 * MB;
    const url = file.url('temporary', '/single.bin');
    const write = await peakGrowth(function () { return E2E.callOk('File', 'write', [url, pattern(size), 0]); });
    console.log('MEMORY single write call 64 MB: native peak growth ' + Math.round(write.growth / MB) + ' MB');
    expect(write.result === size, 'write answered ' + write.result);
    const read = await peakGrowth(function () { return E2E.callOk('File', 'readAsArrayBuffer', [url, 0, -1]); });
    console.log('MEMORY single readAsArrayBuffer call 64 MB: native peak growth ' + Math.round(read.growth / MB) + ' MB');
    expectPattern(new Uint8Array(read.result), size);
    expect(read.growth < 4 * size, 'a single read grew the native peak by ' + Math.round(read.growth / MB) + ' MB');
    await file.remove(url);
  });

  E2E.check('large writes through tessara/file keep positions and never half-write', async function () {
    const url = file.url('temporary', '/pieces.bin');
    await file.write(url, 'head-');
    const size = 20 * MB + 3;
    expect(await file.write(url, pattern(size), 5) === size, 'large write at 5');
    const back = new Uint8Array(await file.readAsArrayBuffer(url));
    expect(back.length === 5 + size, 'length ' + back.length);
    expect(String.fromCharCode.apply(null, back.subarray(0, 5)) === 'head-', 'kept head');
    expectPattern(back.subarray(5), size);
    const slice = new Uint8Array(await file.readAsArrayBuffer(url, { start: 5 + 4096, end: 5 + 4096 + 9 * MB }));
    expect(slice.length === 9 * MB && slice[0] === 1, 'slice across pieces');
    const names = (await file.readEntries(file.url('temporary', '/'))).map(function (e) { return e.name; });
    expect(!names.some(function (n) { return n.indexOf('.tsr-part-') >= 0; }), 'a piece file was left: ' + names.join(','));
    await file.remove(url);
  });

  E2E.run({ timeoutMs: 60000 });
})();
