/*
 * The showcase page: shows that the bridge is up, calls native services and lists what the
 * native side tells the page (lifecycle events, opened URLs). Every step is also written to
 * the console, which the desktop program prints on its standard output.
 */
(function () {
  'use strict';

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

  // A round trip through the bridge to a service every build ships.
  function askDevice() {
    const output = byId('info-result');
    output.textContent = 'calling…';
    tessara.exec(function (info) {
      output.textContent = info.manufacturer + ' ' + info.model + ', ' + info.platform + ' ' + info.version;
      console.log('device info: ' + JSON.stringify(info));
    }, function (error) {
      output.textContent = 'error: ' + JSON.stringify(error);
      console.error('device info error: ' + JSON.stringify(error));
    }, 'Device', 'getDeviceInfo', []);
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
    askDevice();
  });

  byId('info-button').addEventListener('click', askDevice);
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
