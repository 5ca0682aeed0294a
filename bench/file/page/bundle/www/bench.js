/*
 * The page side of the file plugin's page benchmark: byte buffers written and read back
 * through tessara/file (js/file.js), the real bridge and the plugin, timed here. Lines:
 *   BENCH memory <write|read> <bytes> <growth>  how much one call raised native peak memory
 *                                               (measured first, in a fresh program)
 *   BENCH writeread <bytes> <milliseconds>    one write of the buffer and one read of it back
 *                                             (1 MB: the mean of 10 in a row, as the page's
 *                                             clock counts whole milliseconds)
 * The number of runs per size comes from the address ("?runs=N", default 15).
 */
(function () {
  'use strict';

  const file = tessara.require('tessara/file');
  const MB = 1024 * 1024;
  const runs = Number(new URLSearchParams(location.search).get('runs')) || 15;

  function payload(size) {
    const bytes = new Uint8Array(size);
    let state = 11;
    for (let i = 0; i < size; i += 4) {
      state = (state * 1103515245 + 12345) >>> 0;
      bytes[i] = state & 255;
    }
    return bytes;
  }

  async function writeThenRead(url, bytes) {
    const started = performance.now();
    const written = await file.write(url, bytes);
    const back = await file.readAsArrayBuffer(url);
    const elapsed = performance.now() - started;
    if (written !== bytes.length || back.byteLength !== bytes.length || new Uint8Array(back)[bytes.length - 4] !== bytes[bytes.length - 4]) {
      throw new Error('the ' + bytes.length + ' bytes did not come back');
    }
    return elapsed;
  }

  async function peakGrowth(body) {
    const before = await E2E.callOk('MemoryProbe', 'reset', []);
    await body();
    const after = await E2E.callOk('MemoryProbe', 'peak', []);
    return after.peak - before;
  }

  E2E.check('native peak memory', async function () {
    const size = 64 * MB;
    const url = file.url('temporary', '/bench-memory.bin');
    const bytes = payload(size);
    for (let i = 0; i < 3; ++i) {
      const write = await peakGrowth(function () { return file.write(url, bytes); });
      console.log('BENCH memory write ' + size + ' ' + write);
      let back = null;
      const read = await peakGrowth(async function () { back = await file.readAsArrayBuffer(url); });
      if (!back || back.byteLength !== size) {
        throw new Error('the read came back short');
      }
      back = null;
      console.log('BENCH memory read ' + size + ' ' + read);
    }
    await file.remove(url);
  });

  E2E.check('write then read', async function () {
    for (const size of [1 * MB, 32 * MB]) {
      const url = file.url('temporary', '/bench-' + size + '.bin');
      const bytes = payload(size);
      // Warm-up runs, not reported.
      for (let i = 0; i < 3; ++i) {
        await writeThenRead(url, bytes);
      }
      const inRow = size < 4 * MB ? 10 : 1;
      for (let i = 0; i < runs; ++i) {
        const started = performance.now();
        for (let j = 0; j < inRow; ++j) {
          await writeThenRead(url, bytes);
        }
        console.log('BENCH writeread ' + size + ' ' + ((performance.now() - started) / inRow).toFixed(3));
      }
      await file.remove(url);
    }
  });

  E2E.run({ timeoutMs: 600000 });
})();
