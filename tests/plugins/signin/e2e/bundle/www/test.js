/*
 * Sign-in end to end. The test driver writes phase.js (window.PHASE) before each run of the
 * program: "first" signs in on a fresh installation, "second" is a later run of the same
 * installation. Google's authorization page opens in the desktop's browser (an automated
 * one in the test) and the redirect comes back through a second launch of the program;
 * Apple's page opens in the application's sign-in window. Tokens are never printed.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const signin = tessara.require('tessara/signin');
  const SIGN_IN_WINDOW = 'Sign in with Apple';
  const opened = [];
  window.handleOpenURL = function (url) { opened.push(url); };

  async function rejection(promise) {
    try {
      const value = await promise;
      throw new Error('succeeded with ' + JSON.stringify(Object.keys(value || {})));
    } catch (e) {
      if (e instanceof Error && e.message.indexOf('succeeded with') === 0) {
        throw e;
      }
      return e;
    }
  }

  function expectGoogleUser(user) {
    expect(user.email === 'ada@example.com', 'email ' + user.email);
    expect(user.userId === '109876543210', 'userId ' + user.userId);
    expect(user.displayName === 'Ada Lovelace' && user.givenName === 'Ada' && user.familyName === 'Lovelace', 'names');
    expect(user.imageUrl === 'https://lh3.googleusercontent.com/a/ada-photo=s120-c', 'imageUrl ' + user.imageUrl);
    expect(typeof user.idToken === 'string' && user.idToken.split('.').length === 3, 'idToken is no JWT');
    expect(/^access-/.test(user.accessToken) && /^refresh-/.test(user.refreshToken), 'tokens');
    expect(user.serverAuthCode === '', 'serverAuthCode ' + user.serverAuthCode);
    expect(Object.keys(user).length === 10, 'keys ' + Object.keys(user).join(','));
  }

  function probe(what, argument) {
    return E2E.callOk('SignInProbe', 'signInWindow', [SIGN_IN_WINDOW, what, argument || '']);
  }

  if (window.PHASE === 'first') {
    E2E.check('isAvailable is true', async function () {
      expect(await signin.google.isAvailable() === true, 'not available');
    });

    E2E.check('a redirect outside a sign-in reaches the page but no sign-in', async function () {
      E2E.step('send a stray redirect');
      await E2E.waitFor(function () { return opened.length === 1; }, 'the stray redirect', 8000);
      expect(opened[0].indexOf('com.googleusercontent.apps.e2e-1234:/oauth2redirect?code=stray') === 0, 'opened ' + opened[0]);
    });

    E2E.check('silent sign-in on a fresh installation is refused', async function () {
      const error = await rejection(signin.google.trySilentLogin({}));
      expect(error === 'The user has not signed in before or they have since signed out.', 'error ' + error);
    });

    E2E.check('interactive sign-in through the browser', async function () {
      expectGoogleUser(await signin.google.login({ loginHint: 'ada@example.com' }));
    });

    E2E.check('a cancelled sign-in', async function () {
      const error = await rejection(signin.google.login({ loginHint: 'cancel' }));
      expect(error === 'The user canceled the sign-in flow.', 'error ' + error);
    });

    E2E.check('a token with the wrong nonce is refused', async function () {
      const error = await rejection(signin.google.login({ loginHint: 'wrong-nonce' }));
      expect(error === 'The ID token was refused: it does not answer this sign-in (nonce).', 'error ' + error);
    });

    E2E.check('Apple with name and e-mail: the form post is caught in the sign-in window', async function () {
      const credential = await signin.apple.signin({ requestedScopes: [1, 0, 7] });
      expect(credential.user === '001234.5e6f7a8b9c.0042', 'user ' + credential.user);
      expect(credential.email === 'grace@example.com', 'email ' + credential.email);
      E2E.expectJson(credential.fullName, { namePrefix: '', givenName: 'Grace', middleName: '', familyName: 'Hopper', nameSuffix: '',
        nickname: '', phoneticRepresentation: {} }, 'fullName');
      expect(credential.state === '', 'state ' + credential.state);
      expect(credential.identityToken.split('.').length === 3 && /^apple-code-/.test(credential.authorizationCode), 'token and code');
    });

    E2E.check('Apple without scopes: the answer in the fragment', async function () {
      const credential = await signin.apple.signin({});
      expect(credential.user === '001234.5e6f7a8b9c.0042' && credential.email === '', 'user or email');
      E2E.expectJson(credential.fullName, {}, 'fullName');
    });

    E2E.check('Apple: the user closes the sign-in window', async function () {
      const pending = rejection(signin.apple.signin({ requestedScopes: [0] }));
      await probe('screenshot', window.SCREENSHOT);
      await probe('close');
      const error = await pending;
      E2E.expectJson(error, { error: 'ASAUTHORIZATION_ERROR', code: '1001', localizedDescription: 'The user canceled the sign-in.',
        localizedFailureReason: 'The user closed the sign-in window.' }, 'error');
    });

    E2E.check('Apple: the user presses Continue on the page', async function () {
      const pending = signin.apple.signin({ requestedScopes: [0] });
      await probe('click', 'button');
      const credential = await pending;
      expect(credential.fullName.givenName === 'Grace' && credential.fullName.familyName === 'Hopper', 'fullName');
    });
  }

  if (window.PHASE === 'second') {
    E2E.check('silent sign-in restores the earlier sign-in from the keyring', async function () {
      expectGoogleUser(await signin.google.trySilentLogin({}));
    });

    E2E.check('disconnect answers at once', async function () {
      expect(await signin.google.disconnect() === 'disconnected', 'disconnect');
      E2E.step('disconnected');
    });

    E2E.check('after the disconnect nothing is restored', async function () {
      const error = await rejection(signin.google.trySilentLogin({}));
      expect(error === 'The user has not signed in before or they have since signed out.', 'error ' + error);
    });

    E2E.check('logout', async function () {
      expect(await signin.google.logout() === 'logged out', 'logout');
    });
  }

  E2E.run({ timeoutMs: 20000 });
})();
