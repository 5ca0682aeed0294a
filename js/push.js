/*
 * tessara/push: push notifications (service "OneSignalPush"). Load it after tessara.js:
 *
 *   <script src="js/tessara.js"></script>
 *   <script src="js/push.js"></script>
 *
 *   const push = tessara.require('tessara/push');   // also tessara.push
 *   push.setNotificationOpenedHandler(function (opened) { ... opened.notification ... });
 *   push.setNotificationWillShowInForegroundHandler(function (notification) {
 *     push.completeNotification(notification.notificationId, true);   // show it (false: don't)
 *   });
 *   push.init('<application id>');
 *   const state = await push.getDeviceState();
 *
 * Register the handlers before calling init: a notification that was opened before (the one
 * that launched the application, for instance) is delivered once init has run. One-shot calls
 * return promises that resolve with the plugin's answer and reject with its error dictionary;
 * handlers and observers are called for every event. Calls that answer nothing return
 * nothing.
 */
(function () {
  'use strict';

  const SERVICE = 'OneSignalPush';

  tessara.define('tessara/push', function (require, exports) {
    const exec = require('tessara/exec');

    function call(action, args) {
      return new Promise(function (resolve, reject) {
        exec(resolve, reject, SERVICE, action, args || []);
      });
    }

    function send(action, args) {
      exec(null, null, SERVICE, action, args || []);
    }

    function listen(action, handler) {
      exec(handler, handler, SERVICE, action, []);
    }

    // Initialisation and device state.
    exports.init = function (appId) { send('init', [appId]); };
    exports.getDeviceState = function () { return call('getDeviceState'); };
    exports.setLogLevel = function (logLevel, visualLevel) { send('setLogLevel', [logLevel, visualLevel || 0]); };
    exports.setLanguage = function (language) { return call('setLanguage', [language]); };
    exports.setProvidesNotificationSettingsView = function (provides) {
      send('setProvidesNotificationSettingsView', [!!provides]);
    };
    exports.setLaunchURLsInApp = function (inApp) { send('setLaunchURLsInApp', [!!inApp]); };

    // Notifications.
    exports.setNotificationOpenedHandler = function (handler) { listen('setNotificationOpenedHandler', handler); };
    exports.setNotificationWillShowInForegroundHandler = function (handler) {
      listen('setNotificationWillShowInForegroundHandler', handler);
    };
    exports.completeNotification = function (notificationId, show) {
      send('completeNotification', [notificationId, !!show]);
    };
    exports.promptForPushNotificationsWithUserResponse = function (fallbackToSettings) {
      return call('promptForPushNotificationsWithUserResponse', [!!fallbackToSettings]);
    };
    exports.registerForProvisionalAuthorization = function () { return call('registerForProvisionalAuthorization'); };
    exports.disablePush = function (disabled) { send('disablePush', [!!disabled]); };
    exports.postNotification = function (notification) { return call('postNotification', [notification]); };
    ['clearOneSignalNotifications', 'unsubscribeWhenNotificationsAreDisabled', 'removeNotification',
      'removeGroupedNotifications'].forEach(function (action) {
      exports[action] = function () { send(action, Array.prototype.slice.call(arguments)); };
    });

    // State observers: each receives {from, to} for every change.
    ['addPermissionObserver', 'addSubscriptionObserver', 'addEmailSubscriptionObserver',
      'addSMSSubscriptionObserver'].forEach(function (action) {
      exports[action] = function (observer) { listen(action, observer); };
    });

    // Tags, consent, identity.
    exports.getTags = function () { return call('getTags'); };
    exports.sendTags = function (tags) { send('sendTags', [tags]); };
    exports.deleteTags = function (keys) { send('deleteTags', keys); };
    exports.userProvidedPrivacyConsent = function () { return call('userProvidedPrivacyConsent'); };
    exports.requiresUserPrivacyConsent = function () { return call('requiresUserPrivacyConsent'); };
    exports.setRequiresUserPrivacyConsent = function (required) { send('setRequiresUserPrivacyConsent', [!!required]); };
    exports.provideUserConsent = function (granted) { send('provideUserConsent', [!!granted]); };
    exports.setEmail = function (email, authHash) { return call('setEmail', [email, authHash]); };
    exports.setUnauthenticatedEmail = function (email) { return call('setUnauthenticatedEmail', [email]); };
    exports.logoutEmail = function () { return call('logoutEmail'); };
    exports.setSMSNumber = function (number, authHash) { return call('setSMSNumber', [number, authHash]); };
    exports.setUnauthenticatedSMSNumber = function (number) { return call('setUnauthenticatedSMSNumber', [number]); };
    exports.logoutSMSNumber = function () { return call('logoutSMSNumber'); };
    exports.setExternalUserId = function (externalId, authHash) {
      return call('setExternalUserId', authHash === undefined ? [externalId] : [externalId, authHash]);
    };
    exports.removeExternalUserId = function () { return call('removeExternalUserId'); };

    // In-app messages.
    exports.setInAppMessageClickHandler = function (handler) { listen('setInAppMessageClickHandler', handler); };
    // handlers: {willDisplay, didDisplay, willDismiss, didDismiss}, each optional.
    exports.setInAppMessageLifecycleHandler = function (handlers) {
      const slots = { willDisplay: 'setOnWillDisplayInAppMessageHandler', didDisplay: 'setOnDidDisplayInAppMessageHandler',
        willDismiss: 'setOnWillDismissInAppMessageHandler', didDismiss: 'setOnDidDismissInAppMessageHandler' };
      Object.keys(slots).forEach(function (name) {
        if (handlers && handlers[name]) {
          listen(slots[name], handlers[name]);
        }
      });
      send('setInAppMessageLifecycleHandler');
    };
    exports.addTriggers = function (triggers) { send('addTriggers', [triggers]); };
    exports.removeTriggersForKeys = function (keys) { send('removeTriggersForKeys', [keys]); };
    exports.getTriggerValueForKey = function (key) {
      return call('getTriggerValueForKey', [key]).then(function (answer) { return answer.value; });
    };
    exports.pauseInAppMessages = function (paused) { send('pauseInAppMessages', [!!paused]); };

    // Outcomes, location, live activities.
    exports.sendOutcome = function (name) { return call('sendOutcome', [name]); };
    exports.sendUniqueOutcome = function (name) { return call('sendUniqueOutcome', [name]); };
    exports.sendOutcomeWithValue = function (name, value) { return call('sendOutcomeWithValue', [name, value]); };
    exports.promptLocation = function () { send('promptLocation'); };
    exports.setLocationShared = function (shared) { send('setLocationShared', [!!shared]); };
    exports.isLocationShared = function () {
      return call('isLocationShared').then(function (answer) { return answer.value; });
    };
    exports.enterLiveActivity = function (activityId, token) { return call('enterLiveActivity', [activityId, token]); };
    exports.exitLiveActivity = function (activityId) { return call('exitLiveActivity', [activityId]); };
  });

  tessara.push = tessara.require('tessara/push');
})();
