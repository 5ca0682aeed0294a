/*
 * The keyboard plugin in a real window: an on-screen keyboard makes room for itself by
 * shrinking the window, which the page hears about while a text field has the focus;
 * closing ends editing; scrolling can be frozen.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const probe = window.WindowProbe;
  const keyboard = tessara.require('tessara/keyboard');
  const heard = [];
  ['native.keyboardshow', 'native.showkeyboard', 'native.keyboardhide', 'native.hidekeyboard'].forEach(function (name) {
    window.addEventListener(name, function (event) {
      heard.push(event.keyboardHeight === undefined ? name : name + ' ' + event.keyboardHeight);
    });
  });

  let full = null;

  async function take(count, what) {
    await E2E.waitFor(function () { return heard.length >= count; }, what, 4000);
    return heard.splice(0, heard.length);
  }

  E2E.check('a window that shrinks while a text field has the focus shows the keyboard', async function () {
    await E2E.whenVisible();
    full = await probe.resize(800, 600);
    await E2E.delay(300);
    heard.length = 0;
    document.getElementById('field').focus();
    await E2E.delay(200);
    await probe.resize(800, 264);
    E2E.expectJson(await take(2, 'the show events'), ['native.keyboardshow 336', 'native.showkeyboard 336'], 'events');
    expect(keyboard.isVisible === true && tessara.plugins.Keyboard.isVisible === true, 'isVisible not set');
    await probe.resize(800, 600);
    E2E.expectJson(await take(2, 'the hide events'), ['native.keyboardhide', 'native.hidekeyboard'], 'events');
    expect(keyboard.isVisible === false, 'isVisible still set');
  });

  E2E.check('a window that shrinks with nothing to type in is no keyboard', async function () {
    document.getElementById('button').focus();
    await E2E.delay(200);
    await probe.resize(800, 400);
    await E2E.delay(400);
    await probe.resize(800, 600);
    await E2E.delay(400);
    E2E.expectJson(heard, [], 'events');
  });

  E2E.check('close ends editing, and the keyboard goes', async function () {
    const field = document.getElementById('field');
    field.focus();
    await E2E.delay(200);
    await probe.resize(800, 500);
    E2E.expectJson(await take(2, 'the show events'), ['native.keyboardshow 100', 'native.showkeyboard 100'], 'events');
    keyboard.close();
    E2E.expectJson(await take(2, 'the hide events'), ['native.keyboardhide', 'native.hidekeyboard'], 'events');
    expect(document.activeElement !== field, 'the field still has the focus');
    await probe.resize(800, 600);
    await E2E.delay(300);
    E2E.expectJson(heard, [], 'events after the window grew back');
  });

  E2E.check('disableScroll keeps the page at the top, and lets it go', async function () {
    keyboard.disableScroll(true);
    await E2E.delay(200);
    window.scrollTo(0, 500);
    await E2E.delay(200);
    expect(window.scrollY === 0, 'scrolled to ' + window.scrollY + ' while frozen');
    keyboard.disableScroll(false);
    await E2E.delay(200);
    window.scrollTo(0, 500);
    await E2E.waitFor(function () { return window.scrollY === 500; }, 'the page to scroll again', 2000);
    window.scrollTo(0, 0);
  });

  E2E.check('show only writes a log line', async function () {
    keyboard.show();
    await E2E.delay(200);
    E2E.expectJson(heard, [], 'events');
  });

  E2E.run({ timeoutMs: 15000 });
})();
