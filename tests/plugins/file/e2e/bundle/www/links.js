/*
 * Links that another program placed in the application's folders (the test made them before
 * the start): those that lead out of a root name nothing for any action or "tsrfile" URL,
 * those that stay inside work, and files written again keep their backup exclusion.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const file = tessara.require('tessara/file');
  // A 3 x 2 red PNG.
  const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGP4z8AAQQxwFgBB0gX7h/C5SAAAAABJRU5ErkJggg==';

  function bytesOf(base64) {
    return Uint8Array.from(atob(base64), function (c) { return c.charCodeAt(0); });
  }

  function persistent(path) {
    return file.url('persistent', path);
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
      image.onload = function () { resolve(true); };
      image.onerror = function () { resolve(false); };
      image.src = src;
      document.getElementById('images').appendChild(image);
    });
  }

  E2E.check('links that lead out of a root name nothing', async function () {
    const root = (await file.requestFileSystem(file.PERSISTENT, 0)).root;
    const refused = [
      ['read a file link', file.readAsText(persistent('/secret.txt'))],
      ['read through a folder link', file.readAsText(persistent('/out/secret.txt'))],
      ['overwrite through a file link', file.write(persistent('/secret.txt'), 'overwritten')],
      ['plant a file through a folder link', file.write(persistent('/out/planted.txt'), 'planted')],
      ['create through a folder link', file.getFile(root, 'out/made.txt', { create: true })],
      ['list through a folder link', file.readEntries(persistent('/out'))],
      ['describe through a file link', file.getMetadata(persistent('/secret.txt'))],
      ['remove through a folder link', file.remove(persistent('/out/secret.txt'))],
      ['copy out through a folder link', file.copyTo(persistent('/out/secret.txt'), root, 'stolen.txt')],
      ['move out through a folder link', file.moveTo(persistent('/out/secret.txt'), root, 'taken.txt')],
      ['read a link in the web folder', file.readAsText(file.url('bundle', '/www/leak.txt'))],
    ];
    for (const [what, promise] of refused) {
      await expectCode(promise, file.ENCODING_ERR, what);
    }
    expect(!(await loadImage(persistent('/out/red.png'))), 'an image through a link out of the root loaded');
  });

  E2E.check('links that stay inside a root keep working', async function () {
    expect(await file.write(persistent('/inside/red.png'), bytesOf(PNG)) === bytesOf(PNG).length, 'write through the link');
    expect(await loadImage(persistent('/inside/red.png')), 'the image through a link inside the root did not load');
    expect(await loadImage(persistent('/album/red.png')), 'the image did not load from where the link leads');
    const entries = await file.readEntries(persistent('/'));
    const inside = entries.find(function (e) { return e.name === 'inside'; });
    expect(inside && inside.isDirectory, 'the link inside is listed as ' + JSON.stringify(inside));
  });

  E2E.check('files written again keep their backup exclusion', async function () {
    const big = new Uint8Array(file.CHUNK_SIZE + 1024);
    big[0] = 7;
    for (const [name, data] of [['/kept.txt', 'written again'], ['/big.bin', big]]) {
      await file.write(persistent(name), 'first contents');
      await file.setMetadata(persistent(name), { 'com.apple.MobileBackup': 1 });
      await file.write(persistent(name), data);
      const meta = await file.getMetadata(persistent(name));
      expect(meta.size === (typeof data === 'string' ? data.length : data.length), name + ' has ' + meta.size + ' bytes');
    }
    console.log('STEP rewritten');
  });

  E2E.run();
})();
