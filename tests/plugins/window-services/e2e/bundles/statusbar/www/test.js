/*
 * The status bar plugin in a real window: the header bar as the status bar, its colour, its
 * place over or above the page, hiding and showing with visibility events, and a real
 * click on it.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const probe = window.WindowProbe;
  const statusBar = tessara.require('tessara/statusbar');
  const events = [];

  // The page's own event channel: "_ready" again moves the events here.
  function openChannel() {
    return new Promise(function (resolve) {
      tessara.exec(function (event) {
        events.push(event);
        resolve();
      }, null, 'StatusBar', '_ready', []);
    });
  }

  async function settle() {
    // Layout changes reach the window on the next frames.
    for (let i = 0; i < 2; i++) {
      await new Promise(function (resolve) { requestAnimationFrame(resolve); });
    }
    await E2E.delay(400);
  }

  E2E.check('the module learned the bar is visible at "deviceready"', async function () {
    await E2E.whenVisible();
    expect(statusBar.isVisible === true, 'isVisible ' + statusBar.isVisible);
    await openChannel();
    E2E.expectJson(events, [true], 'events after _ready');
  });

  E2E.check('with StatusBarOverlaysWebView false the page starts below the coloured bar', async function () {
    await settle();
    const bar = await probe.frame('tsr-header-bar');
    const view = await probe.webViewFrame();
    expect(bar && bar.height > 0, 'no header bar');
    expect(view.top === bar.height, 'web view top ' + view.top + ', bar height ' + bar.height);
    expect(view.height === view.windowHeight - bar.height, 'web view height ' + view.height);
    await probe.screenshot('statusbar-336699.png');
  });

  E2E.check('a four-character colour changes nothing, #ff0000 turns the bar red', async function () {
    statusBar.backgroundColorByHexString('#fff');
    await settle();
    await probe.screenshot('statusbar-after-fff.png');
    statusBar.backgroundColorByHexString('#ff0000');
    await settle();
    await probe.screenshot('statusbar-ff0000.png');
    statusBar.styleDefault();
    statusBar.backgroundColorByName('yellow');
    await settle();
    await probe.screenshot('statusbar-yellow-dark-text.png');
  });

  E2E.check('overlaying puts the page under the bar, and back', async function () {
    const bar = await probe.frame('tsr-header-bar');
    statusBar.overlaysWebView(true);
    await settle();
    let view = await probe.webViewFrame();
    expect(view.top === 0 && view.height === view.windowHeight, 'overlaid web view ' + JSON.stringify(view));
    await probe.screenshot('statusbar-overlay.png');
    statusBar.overlaysWebView(false);
    await settle();
    view = await probe.webViewFrame();
    expect(view.top === bar.height, 'web view top ' + view.top);
  });

  E2E.check('hide and show send the visibility and move the page', async function () {
    statusBar.hide();
    await E2E.waitFor(function () { return events.length === 2; }, 'the hidden event');
    await settle();
    expect(events[1] === false, 'events ' + JSON.stringify(events));
    expect(await probe.frame('tsr-header-bar') === null, 'the bar is still shown');
    let view = await probe.webViewFrame();
    expect(view.top === 0, 'web view top ' + view.top + ' with the bar hidden');
    await probe.screenshot('statusbar-hidden.png');
    statusBar.hide();
    await settle();
    expect(events.length === 2, 'hiding twice sent ' + JSON.stringify(events));
    statusBar.show();
    await E2E.waitFor(function () { return events.length === 3; }, 'the shown event');
    await settle();
    expect(events[2] === true, 'events ' + JSON.stringify(events));
    view = await probe.webViewFrame();
    const bar = await probe.frame('tsr-header-bar');
    expect(view.top === bar.height, 'web view top ' + view.top + ' with the bar shown again');
  });

  E2E.check('a real click on the bar is a tap, and scrolls the page to the top', async function () {
    window.scrollTo(0, 800);
    await E2E.waitFor(function () { return window.scrollY === 800; }, 'the page to scroll down');
    const bar = await probe.frame('tsr-header-bar');
    let taps = 0;
    window.addEventListener('statusTap', function () { taps++; });
    await probe.click(bar.x + 20, bar.y + bar.height / 2);
    await E2E.waitFor(function () { return events.length === 4; }, 'the tap event');
    E2E.expectJson(events[3], { type: 'tap' }, 'tap event');
    await E2E.waitFor(function () { return window.scrollY === 0; }, 'the page to scroll to the top', 3000);
    expect(taps === 0, 'the module fired statusTap although the page took over the channel');
  });

  E2E.run({ timeoutMs: 15000 });
})();
