/*
 * An application that saves when it goes to the background, as a phone application must:
 * on "pause" it writes its local storage and asks a plugin to save a document (which takes
 * a while on a background thread), and once the plugin has answered it notes that in its
 * storage too. Each run prints what the previous run saved, then "STEP ready"; the test
 * then ends the program from outside (its window closed by the window manager, or a
 * signal) and runs it again.
 */
(function () {
  'use strict';

  const token = 'run-' + Date.now() + '-' + Math.floor(Math.random() * 1e9);

  for (const name of ['resign', 'pause', 'resume', 'active']) {
    document.addEventListener(name, function () { console.log('EVENT ' + name); });
  }

  document.addEventListener('pause', function () {
    localStorage.setItem('saved', token);
    tessara.exec(function () {
      localStorage.setItem('confirmed', token);
      console.log('SAVED ' + token);
    }, function (error) {
      console.log('SAVE FAILED ' + JSON.stringify(error));
    }, 'Echo', 'saveDocument', ['saved.txt', token, 300]);
  });

  E2E.deviceReady.then(async function () {
    const savedDocument = await E2E.callOk('Echo', 'readDocument', ['saved.txt']);
    console.log('PREVIOUS saved=' + localStorage.getItem('saved') + ' confirmed=' + localStorage.getItem('confirmed')
      + ' document=' + savedDocument);
    // A file for the end of the application to clear away.
    await E2E.callOk('Echo', 'writeTemporaryFile', ['leftover.txt', 'x']);
    await E2E.whenVisible();
    // A focused, active window, as the user's would be.
    await E2E.callOk('TestProbe', 'lifecycle', ['foreground']);
    await E2E.delay(200);
    console.log('TOKEN ' + token);
    console.log('STEP ready');
  });
})();
