/*
 * tessara/file: the file plugin (service "File") as promises. Load it after tessara.js:
 *
 *   <script src="js/tessara.js"></script>
 *   <script src="js/file.js"></script>
 *
 *   const file = tessara.require('tessara/file');   // also tessara.file
 *   const fs = await file.requestFileSystem(file.PERSISTENT);
 *   await file.getFile(fs.root, 'notes.txt', { create: true });
 *   await file.write(file.url('persistent', '/notes.txt'), 'hello');
 *   const text = await file.readAsText(file.url('persistent', '/notes.txt'));
 *
 * Every function resolves with what the plugin answers and rejects with a FileError whose
 * `code` is the file error code (file.NOT_FOUND_ERR and so on) when the answer is a number,
 * and whose `message` is the plugin's text otherwise. Wherever a URL is asked for, a file
 * entry (anything with `filesystemName` and `fullPath`) may be given instead.
 */
(function () {
  'use strict';

  tessara.define('tessara/file', function (require, exports) {
    const exec = require('tessara/exec');

    const CODES = {
      NOT_FOUND_ERR: 1,
      SECURITY_ERR: 2,
      ABORT_ERR: 3,
      NOT_READABLE_ERR: 4,
      ENCODING_ERR: 5,
      NO_MODIFICATION_ALLOWED_ERR: 6,
      INVALID_STATE_ERR: 7,
      SYNTAX_ERR: 8,
      INVALID_MODIFICATION_ERR: 9,
      QUOTA_EXCEEDED_ERR: 10,
      TYPE_MISMATCH_ERR: 11,
      PATH_EXISTS_ERR: 12,
    };
    const NAMES = {};
    Object.keys(CODES).forEach(function (name) {
      exports[name] = CODES[name];
      NAMES[CODES[name]] = name;
    });
    exports.TEMPORARY = 0;
    exports.PERSISTENT = 1;

    class FileError extends Error {
      constructor(action, answer) {
        const code = typeof answer === 'number' ? answer : null;
        super(code !== null ? action + ' failed: ' + (NAMES[code] || 'error ' + code)
          : action + ' failed: ' + (typeof answer === 'string' ? answer : JSON.stringify(answer)));
        this.name = 'FileError';
        this.code = code;
        this.answer = answer;
      }
    }
    exports.FileError = FileError;

    function call(action, args) {
      return new Promise(function (resolve, reject) {
        exec(resolve, function (answer) { reject(new FileError(action, answer)); }, 'File', action, args);
      });
    }

    // The "tsrfile" URL of a full path in a named file system, each component escaped.
    function url(fileSystemName, fullPath) {
      const path = String(fullPath || '').split('/').map(encodeURIComponent).join('/');
      return 'tsrfile://localhost/' + fileSystemName + (path.startsWith('/') || path === '' ? path : '/' + path);
    }
    exports.url = url;

    function toURL(target) {
      if (target && typeof target === 'object' && 'filesystemName' in target && 'fullPath' in target) {
        return url(target.filesystemName, target.fullPath);
      }
      return String(target);
    }
    exports.toURL = toURL;

    function range(options) {
      const start = options && options.start != null ? options.start : 0;
      const end = options && options.end != null ? options.end : -1;
      return [start, end];
    }

    exports.requestFileSystem = function (type, size) { return call('requestFileSystem', [type, size || 0]); };
    exports.requestAllFileSystems = function () { return call('requestAllFileSystems', []); };
    exports.requestAllPaths = function () { return call('requestAllPaths', []); };
    exports.resolve = function (uri) { return call('resolveLocalFileSystemURI', [toURL(uri)]); };

    exports.getFile = function (directory, path, options) {
      return call('getFile', [toURL(directory), path, options || null]);
    };
    exports.getDirectory = function (directory, path, options) {
      return call('getDirectory', [toURL(directory), path, options || null]);
    };
    exports.getParent = function (target) { return call('getParent', [toURL(target)]); };
    exports.getMetadata = function (target) { return call('getFileMetadata', [toURL(target)]); };
    exports.setMetadata = function (target, metadata) { return call('setMetadata', [toURL(target), metadata]); };
    exports.readEntries = function (directory) { return call('readEntries', [toURL(directory)]); };
    exports.remove = function (target) { return call('remove', [toURL(target)]); };
    exports.removeRecursively = function (target) { return call('removeRecursively', [toURL(target)]); };

    // The new name defaults to the source's own name.
    function copyOrMove(action, source, directory, newName) {
      const args = [toURL(source), toURL(directory)];
      if (newName !== undefined) {
        args.push(newName);
      }
      return call(action, args);
    }
    exports.copyTo = function (source, directory, newName) { return copyOrMove('copyTo', source, directory, newName); };
    exports.moveTo = function (source, directory, newName) { return copyOrMove('moveTo', source, directory, newName); };

    // options: { encoding: 'UTF-8', start: 0, end: -1 }; an end of -1 reads to the end.
    exports.readAsText = function (target, options) {
      return call('readAsText', [toURL(target), (options && options.encoding) || 'UTF-8'].concat(range(options)));
    };
    exports.readAsDataURL = function (target, options) { return call('readAsDataURL', [toURL(target)].concat(range(options))); };
    // Read piece by piece and joined here, for the same reason as large writes.
    exports.readAsArrayBuffer = async function (target, options) {
      const url = toURL(target);
      const bounds = range(options);
      const start = Math.max(0, bounds[0]);
      const end = bounds[1];
      if (end >= 0 && end - start <= CHUNK) {
        return call('readAsArrayBuffer', [url, start, end]);
      }
      const pieces = [];
      let total = 0;
      for (let at = start; end < 0 || at < end; at += CHUNK) {
        const until = end < 0 ? at + CHUNK : Math.min(at + CHUNK, end);
        const piece = await call('readAsArrayBuffer', [url, at, until]);
        pieces.push(new Uint8Array(piece));
        total += piece.byteLength;
        if (piece.byteLength < until - at) {
          break;
        }
      }
      const joined = new Uint8Array(total);
      let offset = 0;
      for (const piece of pieces) {
        joined.set(piece, offset);
        offset += piece.length;
      }
      return joined.buffer;
    };
    exports.readAsBinaryString = function (target, options) {
      return call('readAsBinaryString', [toURL(target)].concat(range(options)));
    };

    // Payloads above this size cross the bridge in pieces, so that native code never holds
    // more than a few copies of one piece instead of several copies of the whole payload.
    const CHUNK = 8 * 1024 * 1024;
    exports.CHUNK_SIZE = CHUNK;

    function asBytes(data) {
      if (data instanceof ArrayBuffer) {
        return new Uint8Array(data);
      }
      if (ArrayBuffer.isView(data)) {
        return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
      }
      return null;
    }

    function splitURL(url) {
      const slash = url.lastIndexOf('/');
      return { directory: url.slice(0, slash + 1), name: decodeURIComponent(url.slice(slash + 1)) };
    }

    // A large payload is written piece by piece into a hidden file beside the target (a copy
    // of it when bytes before the position are kept), which then replaces the target in one
    // move: the target is never left half-written.
    async function writeInPieces(url, bytes, position) {
      const parts = splitURL(url);
      const temporaryName = '.' + parts.name + '.tsr-part-' + Math.random().toString(16).slice(2);
      const temporaryURL = parts.directory + encodeURIComponent(temporaryName);
      let offset = 0;
      try {
        if (position > 0) {
          try {
            await call('copyTo', [url, parts.directory, temporaryName]);
            offset = position;
          } catch (e) {
            // A missing file cannot keep bytes before the position: the data becomes the file.
            if (e.code !== CODES.NOT_FOUND_ERR) {
              throw e;
            }
          }
        }
        for (let start = 0; start < bytes.length; start += CHUNK) {
          await call('write', [temporaryURL, bytes.subarray(start, Math.min(start + CHUNK, bytes.length)), offset + start]);
        }
        await call('moveTo', [temporaryURL, parts.directory, parts.name]);
      } catch (e) {
        await call('remove', [temporaryURL]).catch(function () {});
        throw e;
      }
      return bytes.length;
    }

    // data: a string (written as UTF-8), an ArrayBuffer, a typed array, a DataView or a Blob.
    // The file keeps its first `position` bytes (default 0) and the data follows them.
    exports.write = async function (target, data, position) {
      const payload = typeof Blob !== 'undefined' && data instanceof Blob ? await data.arrayBuffer() : data;
      const bytes = asBytes(payload);
      if (bytes && bytes.length > CHUNK) {
        return writeInPieces(toURL(target), bytes, position || 0);
      }
      return call('write', [toURL(target), payload, position || 0]);
    };
    exports.truncate = function (target, length) { return call('truncate', [toURL(target), length]); };

    exports.testFileExists = function (path) {
      return call('testFileExists', [path]).then(function (answer) { return answer === 1; });
    };
    exports.testDirectoryExists = function (path) {
      return call('testDirectoryExists', [path]).then(function (answer) { return answer === 1; });
    };
    exports.getFreeDiskSpace = function () { return call('getFreeDiskSpace', []).then(Number); };
    exports.localPath = function (target) { return call('_getLocalFilesystemPath', [toURL(target)]); };
  });

  tessara.file = tessara.require('tessara/file');
})();
