// News from the back end that answers no question of the page (the core exited, the connection
// changed): the shell dispatches each as a CustomEvent named "kvq:<name>" on the window, its
// payload in `detail`.

/** Calls `handler` with the payload of every "kvq:<name>" event; returns the unsubscribe. */
export function onBackEndEvent<T>(name: string, handler: (detail: T) => void): () => void {
  const type = `kvq:${name}`;
  const listener = (event: Event) => {
    const { detail } = event as CustomEvent<T>;
    if (detail !== null && typeof detail === 'object') handler(detail);
  };
  window.addEventListener(type, listener);
  return () => window.removeEventListener(type, listener);
}
