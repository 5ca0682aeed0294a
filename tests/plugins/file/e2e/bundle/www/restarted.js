/*
 * The start after the kill: the pieces of the write that was killed are removed (in the
 * background, soon after the start), and the file they were for was never half-written.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const file = tessara.require('tessara/file');

  E2E.check('the pieces of the killed write are gone and the file is whole', async function () {
    const root = file.url('persistent', '/');
    let names = [];
    const until = Date.now() + 8000;
    do {
      names = (await file.readEntries(root)).map(function (e) { return e.name; });
      if (!names.some(function (n) { return n.charAt(0) === '.'; })) {
        break;
      }
      await new Promise(function (resolve) { setTimeout(resolve, 50); });
    } while (Date.now() < until);
    expect(names.join(',') === 'big.bin', 'the folder holds ' + names.join(','));
    expect(await file.readAsText(file.url('persistent', '/big.bin')) === 'old contents', 'the file changed');
  });

  E2E.run();
})();
