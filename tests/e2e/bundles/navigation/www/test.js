/*
 * Navigation policy with the intent and navigation filter: links the user taps (real
 * clicks on the page) and a redirect by script. Refusals show only in the native log, which
 * the test driver checks; the page checks that it was not replaced.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const startURL = location.href;

  async function tap(id) {
    await E2E.whenVisible();
    const box = document.getElementById(id).getBoundingClientRect();
    return E2E.callOk('TestProbe', 'tap', [box.left + box.width / 2, box.top + box.height / 2]);
  }

  // A refused navigation leaves this page as it is; one that went through would have
  // replaced it (and this script with it).
  async function expectStillHere(what) {
    await E2E.delay(700);
    expect(location.href === startURL, what + ' moved the page to ' + location.href);
  }

  E2E.check('the file start page is loaded', function () {
    expect(location.protocol === 'file:', 'the page is at ' + location.href);
  });

  E2E.check('a tapped link outside the allow-list is refused', async function () {
    E2E.step('tapping https://example.invalid/tapped');
    await tap('outside');
    await expectStillHere('the tapped link');
  });

  E2E.check('a redirect by script outside the allow-list is refused', async function () {
    E2E.step('redirecting to https://example.invalid/redirected');
    location.href = 'https://example.invalid/redirected';
    await expectStillHere('the redirect');
  });

  E2E.check('a tapped tel: link is handed to the opener and not loaded', async function () {
    E2E.step('tapping tel:+15550100');
    await tap('phone');
    await expectStillHere('the tel: link');
  });

  E2E.run({ finish: false }).then(function () {
    sessionStorage.setItem('navigation-first-page', 'done');
    E2E.step('tapping second.html');
    return tap('inside');
  });
})();
