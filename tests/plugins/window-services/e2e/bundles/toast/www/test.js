/*
 * The toast plugin in a real window: placement at each position (with pictures), wrapping,
 * a real click, timing, hide, and a toast replacing another.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const probe = window.WindowProbe;
  const toast = tessara.require('tessara/toast');
  const FADE_MS = 300;

  // Shows a toast and collects what its callbacks get: { first, events, error }.
  function showToast(options) {
    const record = { first: null, events: [], errors: [], shownAt: 0, times: [] };
    record.started = new Promise(function (resolve) {
      toast.showWithOptions(options, function (value) {
        if (value && value.event) {
          record.events.push(value);
          record.times.push(Date.now());
        } else {
          record.first = 'ok';
          record.shownAt = Date.now();
          resolve(record);
        }
      }, function (error) {
        record.errors.push(error);
        resolve(record);
      });
    });
    return record.started;
  }

  function near(actual, expected, slack, what) {
    expect(Math.abs(actual - expected) <= slack, what + ' is ' + actual + ', expected ' + expected + ' within ' + slack);
  }

  E2E.check('a position in capitals is refused and nothing shows', async function () {
    await E2E.whenVisible();
    const record = await showToast({ message: 'never', position: 'Top', duration: 1000 });
    expect(record.errors.length === 1 && record.errors[0] === "invalid position. valid options are 'top', 'center' and 'bottom'",
      'error ' + JSON.stringify(record.errors));
    await E2E.delay(FADE_MS + 100);
    expect(await probe.frame('tsr-toast') === null, 'a toast is shown');
  });

  E2E.check('toasts at the top, centre and bottom (pictures), and addPixelsY', async function () {
    const view = await probe.webViewFrame();
    const frames = {};
    for (const position of ['top', 'center', 'bottom']) {
      await showToast({ message: 'A toast at the ' + position, position: position, duration: 10000 });
      await E2E.delay(FADE_MS + 200);
      frames[position] = await probe.frame('tsr-toast');
      expect(frames[position], 'no toast at the ' + position);
      await probe.screenshot('toast-' + position + '.png');
      await new Promise(function (resolve) { toast.hide(resolve); });
      await E2E.delay(FADE_MS + 100);
    }
    const width = view.height ? window.innerWidth : 0;
    for (const position of ['top', 'center', 'bottom']) {
      const frame = frames[position];
      near(frame.windowX + frame.width / 2, width / 2, 1, position + ' toast centre x');
    }
    // The box sits 12 + 20 from the top or the bottom edge, or in the middle.
    near(frames.top.windowY - view.top, 32, 1, 'top toast distance from the top');
    near(view.top + view.height - (frames.bottom.windowY + frames.bottom.height), 32, 1, 'bottom toast distance from the bottom');
    near(frames.center.windowY + frames.center.height / 2, view.top + view.height / 2, 1, 'centre toast centre y');

    await showToast({ message: 'A toast at the bottom', position: 'bottom', duration: 10000, addPixelsY: -40 });
    await E2E.delay(FADE_MS + 200);
    const raised = await probe.frame('tsr-toast');
    await probe.screenshot('toast-bottom-raised.png');
    await new Promise(function (resolve) { toast.hide(resolve); });
    await E2E.delay(FADE_MS + 100);
    expect(frames.bottom.windowY - raised.windowY === 40, 'addPixelsY -40 moved the toast by ' + (frames.bottom.windowY - raised.windowY));
  });

  E2E.check('a long message wraps at 80 % of the web view width', async function () {
    const words = [];
    for (let i = 0; i < 60; i++) { words.push('word' + i); }
    await showToast({ message: words.join(' '), position: 'center', duration: 10000, styling: { textSize: 20 } });
    await E2E.delay(FADE_MS + 200);
    const frame = await probe.frame('tsr-toast');
    await probe.screenshot('toast-wrapped.png');
    await new Promise(function (resolve) { toast.hide(resolve); });
    await E2E.delay(FADE_MS + 100);
    const textWidth = frame.width - 2 * 16;
    expect(textWidth <= 0.8 * window.innerWidth && textWidth > 0.7 * window.innerWidth,
      'text width ' + textWidth + ' for a web view ' + window.innerWidth + ' wide');
    expect(frame.height > 4 * 20, 'only ' + frame.height + ' high: not wrapped');
  });

  E2E.check('a real click on a toast gives "touch" and no "hide"', async function () {
    const record = await showToast({ message: 'Tap me', position: 'center', duration: 1500, data: { n: 1 } });
    await E2E.delay(FADE_MS + 100);
    await probe.clickCenterOf('tsr-toast');
    await E2E.waitFor(function () { return record.events.length > 0; }, 'the touch event');
    E2E.expectJson(record.events[0], { event: 'touch', message: 'Tap me', data: { n: 1 } }, 'event');
    await E2E.delay(1500 + FADE_MS + 500);
    expect(record.events.length === 1, 'events ' + JSON.stringify(record.events));
    expect(await probe.frame('tsr-toast') === null, 'the tapped toast is still shown');
  });

  E2E.check('a timed toast says "hide" after its fade-in and duration', async function () {
    const record = await showToast({ message: 'Timed', position: 'top', duration: '1000', data: 'd' });
    await E2E.waitFor(function () { return record.events.length > 0; }, 'the hide event', 4000);
    const elapsed = record.times[0] - record.shownAt;
    expect(elapsed >= 1000 + FADE_MS - 50 && elapsed < 1000 + FADE_MS + 700, 'hide after ' + elapsed + ' ms');
    E2E.expectJson(record.events[0], { event: 'hide', message: 'Timed', data: 'd' }, 'event');
    await E2E.delay(FADE_MS + 200);
    expect(await probe.frame('tsr-toast') === null, 'the toast is still shown');
  });

  E2E.check('a toast that replaces another: each hears only its own "hide", once', async function () {
    const first = await showToast({ message: 'First', position: 'bottom', duration: 1500, data: 'a' });
    await E2E.delay(200);
    const second = await showToast({ message: 'Second', position: 'bottom', duration: 600, data: 'b' });
    await E2E.waitFor(function () { return first.events.length > 0 && second.events.length > 0; }, 'both hide events', 5000);
    await E2E.delay(1000);
    E2E.expectJson(first.events, [{ event: 'hide', message: 'First', data: 'a' }], 'first toast events');
    E2E.expectJson(second.events, [{ event: 'hide', message: 'Second', data: 'b' }], 'second toast events');
    const firstAfter = first.times[0] - first.shownAt;
    const secondAfter = second.times[0] - second.shownAt;
    expect(firstAfter >= 1500 + FADE_MS - 50, 'first hide after ' + firstAfter + ' ms');
    expect(secondAfter >= 600 + FADE_MS - 50 && secondAfter < 600 + FADE_MS + 700, 'second hide after ' + secondAfter + ' ms');
  });

  E2E.check('hide fades the toast out at once, its "hide" still comes at its time', async function () {
    const record = await showToast({ message: 'Going', position: 'center', duration: 800 });
    const answered = await E2E.call('Toast', 'hide', []);
    expect(answered.ok, 'hide failed');
    await E2E.delay(FADE_MS + 150);
    expect(await probe.frame('tsr-toast') === null, 'the toast is still shown after hide');
    expect(record.events.length === 0, 'an event came at once: ' + JSON.stringify(record.events));
    await E2E.waitFor(function () { return record.events.length > 0; }, 'the hide event', 3000);
    expect(record.events[0].event === 'hide' && record.events[0].message === 'Going', 'event ' + JSON.stringify(record.events));
  });

  E2E.run({ timeoutMs: 20000 });
})();
