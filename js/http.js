/*
 * http.js: native HTTP(S) requests for page scripts, through the "TessaraHttpPlugin"
 * service. Load it after tessara.js:
 *
 *   <script src="tessara.js"></script>
 *   <script src="http.js"></script>
 *
 * It defines the module 'tessara/http', also reachable as tessara.plugins.http:
 *
 *   const http = tessara.require('tessara/http');
 *   const response = await http.send('https://example.org/items', { method: 'post', data: { a: 1 },
 *                                                                   serializer: 'json', responseType: 'json' });
 *   response.status, response.url, response.headers (lower-case names), response.data
 *
 * A failed request rejects (or calls `failure`) with { status, error, url?, headers? }: the
 * HTTP status for a response outside 200-299, or a negative number when there was no
 * response: -1 other failure, -2 TLS or certificate, -3 host not found, -4 timeout,
 * -5 unsupported URL, -6 no network, -8 aborted.
 *
 * Cookies are neither stored nor sent natively: set a "Cookie" header to send one, and read
 * "set-cookie" from the response headers.
 */
(function () {
  'use strict';

  const SERVICE = 'TessaraHttpPlugin';

  tessara.define('tessara/http', function (require, exports) {
    const exec = require('tessara/exec');
    const base64 = require('tessara/base64');

    const settings = {
      headers: {},          // host ('*' for every host) -> { name: value }
      serializer: 'urlencoded',
      connectTimeout: 60,
      readTimeout: 60,
      followRedirect: true,
    };
    let lastRequestId = 0;

    const SERIALIZERS = ['urlencoded', 'json', 'utf8', 'raw', 'multipart'];
    const RESPONSE_TYPES = ['text', 'json', 'arraybuffer', 'blob'];

    function hostOf(url) {
      const match = /^[a-z][a-z0-9+.-]*:\/\/([^/?#:]*)/i.exec(url);
      return match ? match[1].toLowerCase() : '';
    }

    function mergedHeaders(url, headers) {
      const merged = Object.assign({}, settings.headers['*'] || {}, settings.headers[hostOf(url)] || {});
      for (const name of Object.keys(headers || {})) {
        merged[name] = String(headers[name]);
      }
      return merged;
    }

    // Form encoding with nested keys, as the native form serialiser writes it.
    function queryString(params) {
      const pairs = [];
      function add(key, value) {
        if (value === null || value === undefined) {
          pairs.push(escape(key));
        } else if (Array.isArray(value)) {
          value.forEach(function (item) { add(key + '[]', item); });
        } else if (typeof value === 'object') {
          Object.keys(value).sort().forEach(function (name) { add(key + '[' + name + ']', value[name]); });
        } else {
          pairs.push(escape(key) + '=' + escape(typeof value === 'boolean' ? (value ? '1' : '0') : String(value)));
        }
      }
      function escape(text) {
        return encodeURIComponent(text).replace(/[!'()*]/g, function (c) {
          return '%' + c.charCodeAt(0).toString(16).toUpperCase();
        }).replace(/%2F/g, '/').replace(/%3F/g, '?');
      }
      Object.keys(params || {}).sort().forEach(function (name) { add(name, params[name]); });
      return pairs.join('&');
    }

    function withParams(url, params) {
      const query = queryString(params);
      if (!query) {
        return url;
      }
      const hash = url.indexOf('#');
      const base = hash < 0 ? url : url.slice(0, hash);
      const fragment = hash < 0 ? '' : url.slice(hash);
      return base + (base.indexOf('?') < 0 ? '?' : '&') + query + fragment;
    }

    function toBytes(data) {
      if (data instanceof ArrayBuffer) {
        return Promise.resolve(new Uint8Array(data));
      }
      if (ArrayBuffer.isView(data)) {
        return Promise.resolve(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
      }
      if (typeof Blob !== 'undefined' && data instanceof Blob) {
        return data.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
      }
      return Promise.resolve(new TextEncoder().encode(String(data)));
    }

    // FormData (or a plain object of fields) -> the four parallel arrays the native
    // multipart serialiser reads.
    async function multipartData(data) {
      const entries = [];
      if (typeof FormData !== 'undefined' && data instanceof FormData) {
        data.forEach(function (value, name) { entries.push([name, value]); });
      } else {
        Object.keys(data || {}).forEach(function (name) { entries.push([name, data[name]]); });
      }
      const result = { buffers: [], fileNames: [], names: [], types: [] };
      for (const [name, value] of entries) {
        const isFile = typeof Blob !== 'undefined' && value instanceof Blob;
        result.buffers.push(base64.fromBytes(await toBytes(value)));
        result.names.push(name);
        result.fileNames.push(isFile ? (value.name || 'blob') : null);
        result.types.push(isFile ? (value.type || 'application/octet-stream') : null);
      }
      return result;
    }

    async function requestData(serializer, data) {
      switch (serializer) {
      case 'multipart':
        return multipartData(data);
      case 'raw':
        // Sent as an array-buffer argument, which the bridge turns into bytes.
        return toBytes(data === undefined || data === null ? new Uint8Array(0) : data);
      case 'utf8':
        return { text: typeof data === 'string' ? data : (data && typeof data.text === 'string' ? data.text : String(data)) };
      default:
        return data === undefined ? {} : data;
      }
    }

    function decodeResponse(response, responseType) {
      if (!response || typeof response.data !== 'string') {
        return response;
      }
      if (responseType === 'json') {
        try {
          response.data = response.data.length ? JSON.parse(response.data) : null;
        } catch (e) {
          return { failed: true, value: { status: -1, error: 'The response is not valid JSON: ' + e.message,
            url: response.url, headers: response.headers } };
        }
      } else if (responseType === 'arraybuffer') {
        response.data = base64.toArrayBuffer(response.data);
      } else if (responseType === 'blob') {
        const type = (response.headers && response.headers['content-type']) || '';
        response.data = new Blob([base64.toArrayBuffer(response.data)], { type: type });
      }
      return response;
    }

    function nativeResponseType(responseType) {
      return responseType === 'text' || responseType === 'json' ? responseType : 'arraybuffer';
    }

    // Sends one request; returns its request id. `options`: method, data, params,
    // serializer, headers, timeout (both timeouts), connectTimeout, readTimeout,
    // followRedirect, responseType; for uploads filePath and name (strings or arrays of
    // file URLs and field names); for downloads filePath.
    function sendRequest(url, options, success, failure) {
      options = options || {};
      const method = String(options.method || 'get').toLowerCase();
      const requestId = ++lastRequestId;
      const serializer = options.serializer || settings.serializer;
      const responseType = options.responseType || 'text';
      const headers = mergedHeaders(url, options.headers);
      const connectTimeout = Number(options.connectTimeout || options.timeout || settings.connectTimeout);
      const readTimeout = Number(options.readTimeout || options.timeout || settings.readTimeout);
      const followRedirect = options.followRedirect === undefined ? settings.followRedirect : !!options.followRedirect;
      const target = withParams(url, options.params);
      const done = typeof success === 'function' ? success : function () {};
      const fail = typeof failure === 'function' ? failure : function () {};

      if (SERIALIZERS.indexOf(serializer) < 0) {
        setTimeout(function () { fail({ status: -1, error: 'unknown serializer "' + serializer + '"' }); }, 0);
        return requestId;
      }
      if (RESPONSE_TYPES.indexOf(responseType) < 0) {
        setTimeout(function () { fail({ status: -1, error: 'unknown response type "' + responseType + '"' }); }, 0);
        return requestId;
      }

      function onSuccess(response) {
        const decoded = decodeResponse(response, responseType);
        if (decoded && decoded.failed) {
          fail(decoded.value);
        } else {
          done(decoded);
        }
      }

      switch (method) {
      case 'get':
      case 'delete':
      case 'head':
      case 'options':
        exec(onSuccess, fail, SERVICE, method,
          [target, headers, connectTimeout, readTimeout, followRedirect, nativeResponseType(responseType), requestId]);
        break;
      case 'post':
      case 'put':
      case 'patch':
        requestData(serializer, options.data).then(function (data) {
          exec(onSuccess, fail, SERVICE, method, [target, data, serializer, headers, connectTimeout, readTimeout,
            followRedirect, nativeResponseType(responseType), requestId]);
        }, function (error) {
          fail({ status: -1, error: 'The request data could not be read: ' + error });
        });
        break;
      case 'upload': {
        const files = [].concat(options.filePath || []);
        const names = [].concat(options.name || []);
        exec(onSuccess, fail, SERVICE, 'uploadFiles', [target, headers, files, names, connectTimeout, readTimeout,
          followRedirect, nativeResponseType(responseType), requestId]);
        break;
      }
      case 'download':
        exec(done, fail, SERVICE, 'downloadFile', [target, headers, String(options.filePath || ''), connectTimeout,
          readTimeout, followRedirect, requestId]);
        break;
      default:
        setTimeout(function () { fail({ status: -1, error: 'unknown method "' + method + '"' }); }, 0);
      }
      return requestId;
    }

    // The promise form of sendRequest; the promise carries the request id as `requestId`.
    function send(url, options) {
      let requestId = 0;
      const promise = new Promise(function (resolve, reject) {
        requestId = sendRequest(url, options, resolve, reject);
      });
      promise.requestId = requestId;
      return promise;
    }

    function settingCall(action, args, success, failure) {
      return new Promise(function (resolve, reject) {
        exec(function (value) {
          if (typeof success === 'function') success(value);
          resolve(value);
        }, function (value) {
          if (typeof failure === 'function') failure(value);
          reject(value);
        }, SERVICE, action, args);
      });
    }

    // "default", "legacy", "nocheck" or "pinned" (the chain must be trusted by the system and
    // hold one of the bundle's www/certificates/*.cer).
    exports.setServerTrustMode = function (mode, success, failure) {
      return settingCall('setServerTrustMode', [mode], success, failure);
    };

    // "none", or "buffer" with options { rawPkcs: ArrayBuffer of PKCS #12, pkcsPassword }.
    exports.setClientAuthMode = function (mode, options, success, failure) {
      options = options || {};
      const pkcs = options.rawPkcs === undefined || options.rawPkcs === null ? null : options.rawPkcs;
      return settingCall('setClientAuthMode', [mode, options.alias || null, pkcs, options.pkcsPassword || null], success, failure);
    };

    exports.abort = function (requestId, success, failure) {
      return settingCall('abort', [requestId], success, failure);
    };

    exports.setHeader = function (host, name, value) {
      if (value === undefined) {
        value = name;
        name = host;
        host = '*';
      }
      settings.headers[host] = settings.headers[host] || {};
      settings.headers[host][name] = String(value);
    };
    exports.getHeaders = function (host) {
      return Object.assign({}, settings.headers[host || '*'] || {});
    };
    exports.setDataSerializer = function (serializer) {
      if (SERIALIZERS.indexOf(serializer) < 0) {
        throw new Error('unknown serializer "' + serializer + '"');
      }
      settings.serializer = serializer;
    };
    exports.getDataSerializer = function () { return settings.serializer; };
    exports.setRequestTimeout = function (seconds) {
      settings.connectTimeout = seconds;
      settings.readTimeout = seconds;
    };
    exports.setConnectTimeout = function (seconds) { settings.connectTimeout = seconds; };
    exports.setReadTimeout = function (seconds) { settings.readTimeout = seconds; };
    exports.setFollowRedirect = function (follow) { settings.followRedirect = !!follow; };

    exports.sendRequest = sendRequest;
    exports.send = send;
    ['get', 'delete', 'head', 'options'].forEach(function (method) {
      exports[method] = function (url, params, headers, success, failure) {
        return sendRequest(url, { method: method, params: params, headers: headers }, success, failure);
      };
    });
    ['post', 'put', 'patch'].forEach(function (method) {
      exports[method] = function (url, data, headers, success, failure) {
        return sendRequest(url, { method: method, data: data, headers: headers }, success, failure);
      };
    });
    exports.uploadFile = function (url, params, headers, filePath, name, success, failure) {
      return sendRequest(url, { method: 'upload', params: params, headers: headers, filePath: filePath, name: name },
        success, failure);
    };
    exports.downloadFile = function (url, params, headers, filePath, success, failure) {
      return sendRequest(url, { method: 'download', params: params, headers: headers, filePath: filePath }, success, failure);
    };
    exports.queryString = queryString;
  });

  tessara.plugins.http = tessara.require('tessara/http');
})();
