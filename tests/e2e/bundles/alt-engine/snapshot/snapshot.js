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
