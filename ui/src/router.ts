// A small history router: the screen follows location.pathname, moves push a history entry
// without reloading the page.
import { useEffect, useState } from 'preact/hooks';

const listeners = new Set<() => void>();

export function navigate(path: string): void {
  if (location.pathname === path) return;
  history.pushState(null, '', path);
  listeners.forEach((listener) => listener());
}

/** Leaves the page for a fresh load at `path`, discarding all page state. */
export function reloadAt(path: string): void {
  location.assign(path);
}

export function usePath(): string {
  const [path, setPath] = useState(location.pathname);
  useEffect(() => {
    const update = () => setPath(location.pathname);
    listeners.add(update);
    window.addEventListener('popstate', update);
    return () => {
      listeners.delete(update);
      window.removeEventListener('popstate', update);
    };
  }, []);
  return path;
}
