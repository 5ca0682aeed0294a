/*
 * tessara/signin: sign-in with Google (service "GooglePlus") and with Apple (service
 * "SignInWithApple") as promises. Load it after tessara.js:
 *
 *   <script src="js/tessara.js"></script>
 *   <script src="js/signin.js"></script>
 *
 *   const signin = tessara.require('tessara/signin');   // also tessara.signin
 *   const user = await signin.google.login({ scopes: 'https://www.googleapis.com/auth/drive.file' });
 *   user.email, user.userId, user.idToken, user.accessToken, user.refreshToken, user.serverAuthCode,
 *   user.displayName, user.givenName, user.familyName, user.imageUrl (null when unknown)
 *   const again = await signin.google.trySilentLogin({});   // no screen; rejects without an earlier sign-in
 *   await signin.google.logout();      // 'logged out'
 *   await signin.google.disconnect();  // 'disconnected' (the grant is revoked meanwhile)
 *
 *   const credential = await signin.apple.signin({ requestedScopes: [signin.apple.EMAIL, signin.apple.FULL_NAME] });
 *   credential.user, credential.email, credential.fullName.givenName, credential.identityToken,
 *   credential.authorizationCode
 *
 * Google's options: scopes (blank-separated), webClientId with offline: true (a server
 * authorization code for the application's server), loginHint, hostedDomain. The client id
 * comes from the bundle's "REVERSED_CLIENT_ID" URL type. A Google sign-in rejects with the
 * error's text.
 *
 * An Apple sign-in rejects with { error: 'ASAUTHORIZATION_ERROR', code, localizedDescription,
 * localizedFailureReason }; code is text: '1001' the user cancelled (or closed the sign-in
 * window), '1002' Apple's answer failed a check, '1003' no sign-in on this system, '1004'
 * the sign-in failed (not set up: the preferences AppleSignInServicesId and
 * AppleSignInRedirectURI are missing; Apple unreachable; Apple refused).
 */
(function () {
  'use strict';

  tessara.define('tessara/signin', function (require, exports) {
    const exec = require('tessara/exec');

    function call(service, action, args) {
      return new Promise(function (resolve, reject) {
        exec(resolve, reject, service, action, args);
      });
    }

    exports.google = {
      isAvailable: function () { return call('GooglePlus', 'isAvailable', []); },
      login: function (options) { return call('GooglePlus', 'login', [options || {}]); },
      trySilentLogin: function (options) { return call('GooglePlus', 'trySilentLogin', [options || {}]); },
      logout: function () { return call('GooglePlus', 'logout', []); },
      disconnect: function () { return call('GooglePlus', 'disconnect', []); },
    };

    exports.apple = {
      FULL_NAME: 0,
      EMAIL: 1,
      CANCELED: '1001',
      INVALID_RESPONSE: '1002',
      NOT_HANDLED: '1003',
      FAILED: '1004',
      signin: function (options) { return call('SignInWithApple', 'signin', [options || {}]); },
    };
  });

  tessara.signin = tessara.require('tessara/signin');
})();
