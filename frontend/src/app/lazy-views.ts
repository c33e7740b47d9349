// Views loaded as chunks of their own on first use, so the page that starts the program parses
// only the home screen. Each loader is kept so a prefetch and the first render share one request.
import { createElement, lazy, useState, type ComponentType } from 'react';

// A view whose chunk may already be loaded: then it renders at once. React.lazy would suspend once
// even for a loaded chunk, and React holds a revealed Suspense boundary back for about 300 ms.
export function chunkView<P extends object>(load: () => Promise<ComponentType<P>>) {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetchView = () => {
    // A failed load (a chunk that could not be read) may be tried again on the next use.
    pending ??= load().then(
      (view) => (loaded = view),
      (reason: unknown) => {
        pending = null;
        throw reason;
      },
    );
    return pending;
  };
  const Lazy = lazy(() => fetchView().then((view) => ({ default: view })));
  function View(props: P) {
    // Chosen once per mount: switching component types later would remount the view.
    const [Ready] = useState(() => loaded);
    return createElement(Ready ?? Lazy, props);
  }
  return { View, load: fetchView };
}

/** Runs `run` when the page is idle (or soon, where idle callbacks are missing). */
export function whenIdle(run: () => void): void {
  const idle = (window as { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number })
    .requestIdleCallback;
  if (idle) idle(run, { timeout: 1500 });
  else setTimeout(run, 300);
}
