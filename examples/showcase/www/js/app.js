/*
 * The showcase page: shows that the bridge is up, calls native services and lists what the
 * native side tells the page (lifecycle events, opened URLs). Every step is also written to
 * the console, which the desktop program prints on its standard output.
 */
(function () {
  'use strict';

  // How long to wait for an answer from a service that may not be in this build.
  const ECHO_TIMEOUT_MS = 2000;

  function byId(id) {
    return document.getElementById(id);
  }

  function append(listId, text) {
    const item = document.createElement('li');
    item.textContent = text;
    byId(listId).appendChild(item);
  }

  function timeNow() {
    return new Date().toLocaleTimeString();
  }

  function echo() {
    const sent = 'hello from the page at ' + timeNow();
    const output = byId('echo-result');
    output.textContent = 'calling…';
    let answered = false;
    tessara.exec(function (result) {
      answered = true;
      output.textContent = JSON.stringify(result);
      console.log('echo result: ' + JSON.stringify(result));
    }, function (error) {
      answered = true;
      output.textContent = 'error: ' + JSON.stringify(error);
      console.error('echo error: ' + JSON.stringify(error));
    }, 'Echo', 'echo', [sent]);
    setTimeout(function () {
      if (!answered) {
        output.textContent = 'no answer (no Echo plugin in this build)';
        console.warn('echo: no answer');
      }
    }, ECHO_TIMEOUT_MS);
  }

  // The native side calls this when another program opens a URL in the application.
  window.handleOpenURL = function (url) {
    append('urls', timeNow() + '  ' + url);
    console.log('handleOpenURL: ' + url);
  };

  ['pause', 'resume', 'resign', 'active'].forEach(function (name) {
    document.addEventListener(name, function () {
      append('events', timeNow() + '  ' + name);
      console.log('event: ' + name);
    });
  });

  document.addEventListener('deviceready', function () {
    const status = byId('device-ready');
    status.textContent = 'Bridge ready (deviceready at ' + timeNow() + ')';
    status.className = 'status ready';
    byId('origin').textContent = location.origin + ' (' + location.href + ')';
    byId('platform').textContent = tessara.platformId + ', bridge ' + tessara.version;
    byId('user-agent').textContent = navigator.userAgent;
    console.log('deviceready');
    echo();
  });

  byId('echo-button').addEventListener('click', echo);
  byId('log-button').addEventListener('click', function () {
    tessara.exec(null, null, 'Logger', 'logLevel', ['INFO', 'showcase button pressed at ' + timeNow()]);
    console.info('sent a log line to the native log');
  });
  byId('launch-button').addEventListener('click', function () {
    tessara.exec(null, null, 'LaunchScreen', 'show', []);
    setTimeout(function () {
      tessara.exec(null, null, 'LaunchScreen', 'hide', []);
    }, 1000);
  });
  byId('alert-button').addEventListener('click', function () {
    alert('Hello from the page');
  });
})();
