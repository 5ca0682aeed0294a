/*
 * Frames made after the page has loaded try to hand intents (telephone, another
 * application's scheme, a web address the configuration only allows as an intent) to the
 * desktop: by their address, by navigating themselves, by a link their script clicks, by
 * opening a window from script. None may get through. The page's own script alone does not
 * hand them out either (WebKit does not say which frame navigates); the same addresses
 * navigated to by the page when the user taps go to the desktop. The test driver reads what the desktop was handed and what the loopback server
 * (window.LOOPBACK, written by the test) was asked for.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const startURL = location.href;

  function frame(attributes) {
    const element = document.createElement('iframe');
    for (const [name, value] of Object.entries(attributes)) {
      element.setAttribute(name, value);
    }
    document.body.appendChild(element);
    return element;
  }

  async function expectStillHere(what) {
    await E2E.delay(800);
    expect(location.href === startURL, what + ' moved the page to ' + location.href);
  }

  E2E.check('frames made after the load hand nothing out by their address', async function () {
    await E2E.whenVisible();
    await E2E.delay(300);
    frame({ src: 'tel:+15550001' });
    frame({ src: 'x-tsr-intent:frame' });
    frame({ src: window.LOOPBACK + '/frame' });
    await expectStillHere('the frames');
  });

  E2E.check('a frame that navigates itself hands nothing out', async function () {
    frame({ src: 'navigate.html?go=' + encodeURIComponent('tel:+15550002') });
    frame({ src: 'navigate.html?go=' + encodeURIComponent('x-tsr-intent:self') });
    await expectStillHere('the frames');
  });

  E2E.check('a link a frame clicks by script hands nothing out', async function () {
    frame({ src: 'navigate.html?click=' + encodeURIComponent('tel:+15550004') });
    await expectStillHere('the frame');
  });

  E2E.check('the page\'s script alone hands nothing out', async function () {
    location.href = 'tel:+15550006';
    await expectStillHere('the telephone address');
  });

  E2E.check('a frame that opens a window from script hands nothing out', async function () {
    frame({ src: 'navigate.html?open=' + encodeURIComponent('tel:+15550003') });
    await expectStillHere('the frame');
  });

  // A button of the page that navigates when the user taps it.
  async function tapToNavigate(target) {
    const button = document.createElement('button');
    button.textContent = 'go';
    button.style.cssText = 'position:fixed;left:10px;top:10px;width:120px;height:40px;z-index:10';
    button.addEventListener('click', function () { location.href = target; });
    document.body.appendChild(button);
    const box = button.getBoundingClientRect();
    await E2E.callOk('TestProbe', 'tap', [box.left + box.width / 2, box.top + box.height / 2]);
    await expectStillHere(target);
    button.remove();
  }

  E2E.check('the page hands out what it navigates to when the user taps', async function () {
    await tapToNavigate('tel:+15550005');
    await tapToNavigate('x-tsr-intent:main');
    await tapToNavigate(window.LOOPBACK + '/top');
  });

  E2E.check('a frame of the application still loads', async function () {
    const element = frame({ src: 'frame.html' });
    await new Promise(function (resolve) { element.addEventListener('load', resolve); });
    expect(element.contentDocument.body.textContent.trim() === 'inner', 'the frame shows ' + element.contentDocument.body.textContent);
  });

  E2E.run();
})();
