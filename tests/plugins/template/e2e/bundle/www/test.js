/*
 * The template plugin end to end: both actions through tessara/template and the real bridge;
 * the text shown becomes the window's title, which the test driver reads from the X server
 * when the page says so.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const template = tessara.require('tessara/template');

  E2E.check('show answers the text and shows it', async function () {
    const shown = await template.show('Shown by the template plugin');
    expect(shown === 'Shown by the template plugin', 'show answered ' + JSON.stringify(shown));
    E2E.step('title set');
    await E2E.delay(500);
  });

  E2E.check('show refuses an empty text', async function () {
    try {
      await template.show('');
    } catch (e) {
      expect(e.message === 'show failed: show needs a text', 'the error was ' + e.message);
      return;
    }
    throw new Error('an empty text was shown');
  });

  E2E.check('countWords answers from the background', async function () {
    const words = await template.countWords('one two  three\nfour');
    expect(words === 4, 'countWords answered ' + JSON.stringify(words));
  });

  E2E.run();
})();
