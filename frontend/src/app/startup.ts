// The moment the home screen has painted its first answer from the backend: the start-up benchmark
// (bench/startup.sh) reads it as `window.__korvantaHomeReady`, in epoch milliseconds.
declare global {
  interface Window {
    __korvantaHomeReady?: number;
  }
}

let marked = false;

export function markHomeReady(afterPaint: () => void): void {
  if (marked) return;
  marked = true;
  // The timeout queued inside the frame callback runs once that frame has been painted.
  requestAnimationFrame(() =>
    setTimeout(() => {
      window.__korvantaHomeReady = Date.now();
      performance.mark?.('korvanta:home-ready');
      afterPaint();
    }, 0),
  );
}
