/*
 * Application lifecycle events reaching the page as document events. The test probe gives
 * the window the events a window manager sends when the user minimises and restores it.
 */
(function () {
  'use strict';

  const events = [];
  for (const name of ['resign', 'pause', 'resume', 'active']) {
    document.addEventListener(name, function () { events.push(name); });
  }

  async function windowEvents(step, expectedCount) {
    events.length = 0;
    await E2E.callOk('TestProbe', 'lifecycle', [step]);
    await E2E.waitFor(function () { return events.length >= expectedCount; }, expectedCount + ' events');
    // Anything that would follow late is caught as well.
    await E2E.delay(200);
    return events.slice();
  }

  E2E.check('minimising the window fires resign, then pause', async function () {
    await E2E.whenVisible();
    // Start from an active application, whether or not the window got the focus at start.
    await E2E.callOk('TestProbe', 'lifecycle', ['foreground']);
    await E2E.delay(200);
    E2E.expectJson(await windowEvents('background', 2), ['resign', 'pause'], 'the events');
  });

  E2E.check('restoring the window fires resume, then active', async function () {
    E2E.expectJson(await windowEvents('foreground', 2), ['resume', 'active'], 'the events');
  });

  E2E.check('a second round gives the same events', async function () {
    E2E.expectJson(await windowEvents('background', 2), ['resign', 'pause'], 'the events going back');
    E2E.expectJson(await windowEvents('foreground', 2), ['resume', 'active'], 'the events coming back');
  });

  E2E.run();
})();
