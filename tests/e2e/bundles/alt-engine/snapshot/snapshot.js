/*
 * The alternate engine end to end, snapshot side: served from the snapshot folder at the
 * same origin; the first visit keeps the snapshot for later launches.
 */
(function () {
  'use strict';

  const expect = E2E.expect;

  E2E.check('the snapshot is served at the same origin', async function () {
    expect(location.protocol === 'lumen:' && location.host === 'localhost' && ['', '/'].includes(location.pathname),
      'the page is at ' + location.href);
    const version = await (await fetch('/version.txt')).text();
    expect(version === 'snapshot', 'version.txt is ' + version);
    expect(localStorage.getItem('alt-probe') === 'kept', 'local storage of the origin was lost');
  });

  E2E.check('media play from the snapshot, not from the bundle', async function () {
    async function outcome(path) {
      const audio = document.createElement('audio');
      audio.muted = true;
      audio.preload = 'auto';
      document.body.appendChild(audio);
      const result = new Promise(function (resolve, reject) {
        const timer = setTimeout(function () { reject(new Error(path + ' neither loaded nor failed')); }, 8000);
        audio.addEventListener('loadedmetadata', function () { clearTimeout(timer); resolve('loaded'); }, { once: true });
        audio.addEventListener('error', function () { clearTimeout(timer); resolve('error'); }, { once: true });
      });
      audio.src = path;
      const answer = await result;
      audio.remove();
      return answer;
    }
    const own = await outcome('/media/snap.wav');
    expect(own === 'loaded', 'the snapshot audio gave ' + own);
    const bundles = await outcome('/media/tone.wav');
    expect(bundles === 'error', 'the bundle audio gave ' + bundles);
  });

  E2E.check('the served folder', async function () {
    const base = await E2E.callOk('LumenWebView', 'getServerBasePath', []);
    E2E.step('snapshot base=' + base);
  });

  E2E.check('the snapshot is kept', async function () {
    const phase = localStorage.getItem('alt-phase');
    if (phase === 'switched') {
      tessara.exec(null, null, 'LumenWebView', 'persistServerBasePath', []);
      // The action answers nothing; a call that answers shows it has run before.
      await E2E.callOk('LumenWebView', 'getServerBasePath', []);
      localStorage.setItem('alt-phase', 'persisted');
      E2E.step('persisted');
    } else {
      E2E.step('relaunched into the snapshot, phase ' + phase);
    }
  });

  E2E.run({ timeoutMs: 15000 });
})();
