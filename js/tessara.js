/*
 * tessara.js: the page-side half of the Tessara bridge.
 *
 * Page code calls tessara.exec(success, fail, service, action, args). Each call becomes one
 * four-element command [callbackId, service, action, args] posted to the script message
 * handler "tessara", as its JSON text (or as the array itself, see messageFor). Native code
 * answers by evaluating
 * tessara.require('tessara/exec').nativeCallback(...), which routes the result to the
 * callbacks kept under that id. While native code is calling into the page, commands are
 * queued instead of posted and handed back as one batch in the return value, which saves a
 * round trip per command. Large byte buffers travel beside the messages on the byte path
 * when the web view offers it (see claimByteChannel).
 */
(function () {
  'use strict';

  // A second copy must not replace the live callback table of the first.
  if (window.tessara && typeof window.tessara.require === 'function') {
    return;
  }

  // The alternate engine injects this script itself and rewrites the next statement with the
  // directory it serves the script from, so its text must stay exactly as it is.
  var pathPrefix = findTessaraPath();

  function findTessaraPath() {
    const scripts = document.getElementsByTagName('script');
    for (let i = scripts.length - 1; i >= 0; --i) {
      const src = (scripts[i].src || '').replace(/[?#].*$/, '');
      if (src.endsWith('tessara.js')) {
        return src.slice(0, src.lastIndexOf('/') + 1);
      }
    }
    return '';
  }

  // A tiny module system: factories run on first require and receive (require, exports, module).
  const modules = new Map();

  function define(name, factory) {
    if (typeof name !== 'string' || typeof factory !== 'function') {
      throw new TypeError('tessara.define expects a module name and a factory function');
    }
    if (modules.has(name)) {
      throw new Error('module "' + name + '" is already defined');
    }
    modules.set(name, { factory: factory, module: null });
  }

  function require(name) {
    const entry = modules.get(name);
    if (!entry) {
      throw new Error('module "' + name + '" is not defined');
    }
    if (!entry.module) {
      entry.module = { id: name, exports: {} };
      try {
        entry.factory.call(entry.module.exports, require, entry.module.exports, entry.module);
      } catch (e) {
        // A failed factory may be retried by a later require instead of leaving half a module.
        entry.module = null;
        throw e;
      }
    }
    return entry.module.exports;
  }

  define('tessara/base64', function (require, exports) {
    // String.fromCharCode.apply has an argument-count limit, so bytes go through it in chunks.
    const CHUNK = 0x8000;

    exports.fromBytes = function (bytes) {
      const parts = [];
      for (let i = 0; i < bytes.length; i += CHUNK) {
        parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK)));
      }
      return btoa(parts.join(''));
    };

    exports.toArrayBuffer = function (text) {
      const binary = atob(text);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; ++i) {
        bytes[i] = binary.charCodeAt(i);
      }
      return bytes.buffer;
    };
  });

  define('tessara/exec', function (require, exports, module) {
    const base64 = require('tessara/base64');
    const STATUS_NO_RESULT = 0;
    const STATUS_OK = 1;
    const STATUS_ERROR = 9;
    // Native code rejects ids longer than 100 characters; the counter needs at most 16 digits.
    const MAX_PREFIX = 80;
    // Byte buffers of at least this size take the byte path when there is one; smaller ones
    // cost less as Base64 inside the message.
    const BYTE_PATH_MINIMUM = 32 * 1024;

    // The byte path. In the main frame of the bridge's web view, native code offers a channel
    // through which byte buffers travel as memory files, copied once on each side, instead of
    // as Base64 text inside messages and callback scripts: send(bytes) hands bytes over ahead
    // of the command that names their id, and take(id) gives the ArrayBuffer of a result whose
    // message names its id. The offer is claimed once, here, and removed from the window.
    // Without it (another frame, another web view, an older native side) Base64 is used.
    const byteChannel = claimByteChannel();

    function claimByteChannel() {
      const offer = window.__tessaraBytes;
      if (!offer || typeof offer.claim !== 'function') {
        return null;
      }
      try {
        delete window.__tessaraBytes;
        const channel = offer.claim();
        return channel && typeof channel.send === 'function' && typeof channel.take === 'function' ? channel : null;
      } catch (e) {
        return null;
      }
    }

    const callbacks = new Map();
    // Starting at a random number keeps ids of a reloaded page apart from results that native
    // code may still send for the previous page.
    let nextCallbackNumber = Math.floor(Math.random() * 1e9);
    // How deep the page currently is inside calls that native code started.
    let nativeDepth = 0;
    let queue = [];

    function packArgument(arg) {
      let bytes = null;
      if (arg instanceof ArrayBuffer) {
        bytes = new Uint8Array(arg);
      } else if (ArrayBuffer.isView(arg)) {
        bytes = new Uint8Array(arg.buffer, arg.byteOffset, arg.byteLength);
      }
      if (!bytes) {
        return arg;
      }
      if (byteChannel && bytes.byteLength >= BYTE_PATH_MINIMUM) {
        // Null when the channel cannot take them yet (its token is still on the way).
        const id = byteChannel.send(bytes);
        if (typeof id === 'string') {
          return { TSRType: 'ArrayBuffer', transfer: id };
        }
      }
      return { TSRType: 'ArrayBuffer', data: base64.fromBytes(bytes) };
    }

    // Throws when a result's bytes on the byte path did not arrive (the page changed meanwhile).
    function unpackMessage(message) {
      if (message && typeof message === 'object' && !Array.isArray(message)) {
        if (message.TSRType === 'ArrayBuffer' && typeof message.data === 'string') {
          return base64.toArrayBuffer(message.data);
        }
        if (message.TSRType === 'ArrayBuffer' && typeof message.transfer === 'string') {
          const buffer = byteChannel ? byteChannel.take(message.transfer) : null;
          if (!(buffer instanceof ArrayBuffer)) {
            throw new Error('the bytes of the result did not arrive');
          }
          return buffer;
        }
        if (message.TSRType === 'MultiPart' && Array.isArray(message.messages)) {
          return message.messages.map(unpackMessage);
        }
      }
      return message;
    }

    function newCallbackId(service) {
      const prefix = String(service).replace(/[^A-Za-z0-9._-]/g, '').slice(0, MAX_PREFIX);
      return prefix + nextCallbackNumber++;
    }

    // What a command is posted as. Its JSON text costs the web view far less to hand over than
    // an array of values. A command carrying Base64 byte buffers goes as the array itself, so
    // that native code can decode their text piece by piece instead of holding it whole; so
    // does one that JSON cannot write (a cycle, a BigInt), which the web view copies as it is.
    // Byte-path references are short and go as text.
    function messageFor(command) {
      const args = command[3];
      for (let i = 0; i < args.length; ++i) {
        const arg = args[i];
        if (arg !== null && typeof arg === 'object' && arg.TSRType === 'ArrayBuffer' && typeof arg.data === 'string') {
          return command;
        }
      }
      try {
        return JSON.stringify(command);
      } catch (e) {
        return command;
      }
    }

    function post(command) {
      const handlers = window.webkit && window.webkit.messageHandlers;
      if (!handlers || !handlers.tessara) {
        const entry = callbacks.get(command[0]);
        callbacks.delete(command[0]);
        const reason = 'no native bridge for ' + command[1] + '.' + command[2];
        console.error('tessara: ' + reason);
        if (entry && typeof entry.fail === 'function') {
          setTimeout(function () { entry.fail(reason); }, 0);
        }
        return;
      }
      try {
        handlers.tessara.postMessage(messageFor(command));
      } catch (e) {
        callbacks.delete(command[0]);
        throw e;
      }
    }

    function takeBatch() {
      const text = JSON.stringify(queue);
      queue = [];
      return text;
    }

    // Runs body as part of a call that native code started. Commands issued meanwhile are
    // queued; the outermost such call returns them as one batch text, or undefined when none
    // were issued. If body throws, the queued commands are posted so that none is lost.
    function runForNative(body) {
      nativeDepth++;
      let finished = false;
      try {
        body();
        finished = true;
      } finally {
        nativeDepth--;
        if (nativeDepth === 0 && !finished) {
          queue.splice(0).forEach(post);
        }
      }
      return nativeDepth === 0 && queue.length > 0 ? takeBatch() : undefined;
    }

    function deliver(callbackId, status, message, keepCallback) {
      // A result's bytes on the byte path are taken at once, even when nobody listens for them
      // any more, so that none is left behind.
      let payload = message;
      let unreadable = null;
      try {
        payload = unpackMessage(message);
      } catch (e) {
        unreadable = e;
      }
      const entry = callbacks.get(callbackId);
      if (!entry) {
        return;
      }
      if (!keepCallback) {
        callbacks.delete(callbackId);
      }
      if (status === STATUS_NO_RESULT) {
        return;
      }
      if (unreadable) {
        // The page hears of it instead of waiting for ever.
        console.error('tessara: the result for ' + callbackId + ' could not be read: ' + unreadable.message);
        status = STATUS_ERROR;
        payload = 'tessara: ' + unreadable.message;
      }
      const callback = status === STATUS_OK ? entry.success : entry.fail;
      if (typeof callback !== 'function') {
        return;
      }
      try {
        if (!unreadable && message && message.TSRType === 'MultiPart' && Array.isArray(payload)) {
          callback.apply(null, payload);
        } else {
          callback(payload);
        }
      } catch (e) {
        // One faulty page callback must not stop the bridge or the batch it returns.
        const kind = status === STATUS_OK ? 'success' : 'error';
        console.error('tessara: ' + kind + ' callback for ' + callbackId + ' threw: ' + e, e);
      }
    }

    function exec(success, fail, service, action, args) {
      let callbackId = 'INVALID'; // native code drops results for this id without a word
      if (typeof success === 'function' || typeof fail === 'function') {
        callbackId = newCallbackId(service);
        callbacks.set(callbackId, { success: success, fail: fail });
      }
      const list = args == null ? [] : Array.isArray(args) ? args : [args];
      const command = [callbackId, service, action, list.map(packArgument)];
      if (nativeDepth > 0) {
        queue.push(command);
      } else {
        post(command);
      }
    }

    // The fifth argument is always 1 from native code and carries nothing the page needs.
    exec.nativeCallback = function (callbackId, status, message, keepCallback) {
      return runForNative(function () { deliver(callbackId, status, message, keepCallback); });
    };

    // Exceptions from func are left to the caller: native code wraps this call and logs them.
    exec.nativeEvalAndFetch = function (func) {
      return runForNative(func);
    };

    exec.nativeFetchMessages = function () {
      return queue.length > 0 ? takeBatch() : '';
    };

    module.exports = exec;
  });

  // Events carry their data twice: as the CustomEvent detail and as properties of the event,
  // which is where listeners written for the native events (event.keyboardHeight) look.
  function createEvent(name, data) {
    const event = new CustomEvent(name, { bubbles: false, cancelable: false, detail: data });
    if (data && typeof data === 'object') {
      for (const key of Object.keys(data)) {
        try {
          event[key] = data[key];
        } catch (e) {
          // Read-only fields of the event itself, such as type or detail, keep their values.
        }
      }
    }
    return event;
  }

  // Listeners always run before this returns. Native code asks for exactly that with the third
  // argument when the application is about to be suspended, so it needs no handling of its own.
  function fireDocumentEvent(name, data, bNoDetach) {
    document.dispatchEvent(createEvent(name, data));
  }

  function fireWindowEvent(name, data) {
    window.dispatchEvent(createEvent(name, data));
  }

  // "deviceready" fires once, after DOMContentLoaded and after every hook registered with
  // tessara.onDeviceReady has settled (a hook may return a promise). Code often subscribes late,
  // for example the script native code evaluates to deliver an opened URL, so listeners added
  // after it fired still get called, on a later turn.
  const readyHooks = [];
  let readyStarted = false;
  let deviceReadyEvent = null;

  function onDeviceReady(hook) {
    if (readyStarted) {
      throw new Error('tessara.onDeviceReady: "deviceready" is already under way');
    }
    readyHooks.push(hook);
  }

  function startDeviceReady() {
    readyStarted = true;
    const waits = readyHooks.map(function (hook) {
      return Promise.resolve().then(hook).catch(function (e) {
        console.error('tessara: deviceready hook failed: ' + e, e);
      });
    });
    Promise.all(waits).then(function () {
      // Set before dispatch so that listeners added during the dispatch are called as well.
      deviceReadyEvent = createEvent('deviceready');
      document.dispatchEvent(deviceReadyEvent);
    });
  }

  const addDocumentListener = document.addEventListener;
  document.addEventListener = function (type, listener, options) {
    if (type === 'deviceready' && deviceReadyEvent && listener) {
      const event = deviceReadyEvent;
      setTimeout(function () {
        if (typeof listener === 'function') {
          listener.call(document, event);
        } else {
          listener.handleEvent(event);
        }
      }, 0);
      return;
    }
    return addDocumentListener.call(this, type, listener, options);
  };

  if (!window.LumenStopScroll) {
    // The alternate engine calls fire() after it stopped a scroll; pages may replace it to react.
    window.LumenStopScroll = { fire: function () {} };
  }

  const tessara = {
    version: '7.1.1',
    platformId: 'linux',
    pathPrefix: pathPrefix,
    define: define,
    require: require,
    exec: null,
    fireDocumentEvent: fireDocumentEvent,
    fireWindowEvent: fireWindowEvent,
    onDeviceReady: onDeviceReady,
    plugins: { Keyboard: { isVisible: false } },
  };
  define('tessara', function (require, exports, module) {
    module.exports = tessara;
  });
  tessara.exec = require('tessara/exec');
  window.tessara = tessara;

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', startDeviceReady, { once: true });
  } else {
    // Let the code that loaded this script late register its hooks first.
    setTimeout(startDeviceReady, 0);
  }
})();
