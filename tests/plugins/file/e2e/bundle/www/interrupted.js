/*
 * A large write through tessara/file goes into pieces beside its file; the test kills the
 * program as soon as the page reports that the pieces file exists.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const file = tessara.require('tessara/file');
  const MB = 1024 * 1024;

  E2E.check('a large write is under way when the program is killed', async function () {
    const url = file.url('persistent', '/big.bin');
    await file.write(url, 'old contents');
    const root = file.url('persistent', '/');
    file.write(url, new Uint8Array(4 * file.CHUNK_SIZE + MB)).catch(function () {});
    const until = Date.now() + 8000;
    while (Date.now() < until) {
      const pieces = (await file.readEntries(root)).filter(function (e) { return /^\.big\.bin\.tsr-part-[0-9a-f]+$/.test(e.name); });
      if (pieces.length > 0) {
        console.log('STEP pieces ' + pieces[0].name);
        // The kill comes now; this run never ends on its own.
        await new Promise(function () {});
      }
    }
    expect(false, 'no pieces file appeared');
  });

  E2E.run({ timeoutMs: 60000 });
})();
