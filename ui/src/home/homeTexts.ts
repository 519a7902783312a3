// The home screen's own sentences (those of the connection are with ConnectionFlow).

export const FIRST_RUN_WARNING =
  '⚠️ Attention! If your browser has a VPN extension installed, you need to disable it in your browser settings; check KVQ VPN support for more details.' +
  '\n\n' +
  '⚠️ Внимание! Если в вашем браузере установлено VPN расширение, его необходимо отключить в настройках браузера, подробнее уточняйте в поддержке KVQ VPN.';
export const CHOOSE_A_SERVER = 'Choose a server to get started';
export const REFRESHED = 'Subscription was successfully updated!';
export const SERVERS_KEPT = 'Your servers were kept as they were.';
/** The service answered, but not with a list of servers for this subscription. */
export const REFRESH_FAILED = `Subscription update failed: the service did not send a list of servers for it. ${SERVERS_KEPT}`;
export const SERVER_GONE = 'Your server is no longer in the subscription, so you were disconnected.';
